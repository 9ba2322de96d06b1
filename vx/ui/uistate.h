// The page state machine of multi-page screens (the store, the account
// wizard, the account edit frame). A screen numbers its pages 0..n-1, owns
// one UiInterfaceState as `m_state`, and lays its pages out from GetState()
// after every move. The machine knows nothing of pages: it holds the current
// state and, per state, where Back and Next lead; the screen sets those links
// and the moves follow and rewrite them.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// "No state" and "no link".
constexpr u32 UI_STATE_NONE = 0xFFFFFFFF;

class UiInterfaceState {
public:
    // A table of n states with no links; current = initialState, which must
    // be valid.
    void Init(u32 n, u32 initialState);
    // A table of n states with no links and no current state.
    void InitEmpty(u32 n);

    u32 GetState() const { return m_state; }
    // 1 when the state indexes the table (UI_STATE_NONE never does).
    u32 ValidateState(u32 state) const;

    // Back and forward links of the current state (either may be none).
    u32 GetPrevState() const;
    u32 GetNextState() const;

    // Current = newState; the links stay.
    void SetState(u32 newState);
    // Where Back leads from the current state, or from fromState.
    void SetPrevState(u32 toState);
    void SetPrevStateOf(u32 fromState, u32 toState);
    // Where Next leads from fromState.
    void SetNextStateOf(u32 fromState, u32 toState);

    // Follows the current state's forward link; returns the new state.
    u32 GoNext();
    // Follows the back link and points the page it reaches forward at the
    // page it left, so that Next returns there; returns the new state.
    u32 GoBack();
    // Shows newState as a detour after the current state: newState leads on
    // to where the current state was heading, and that page's Back leads to
    // newState. 0 when newState already is current (nothing changes), else 1.
    u32 GoTo(u32 newState);

private:
    struct Link {
        u32 back;
        u32 forward;
    };
    void CreateTable(u32 n);

    u32 m_state = UI_STATE_NONE;
    CArrayExact<Link> m_links;
};
