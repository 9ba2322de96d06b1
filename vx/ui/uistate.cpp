// The page state machine of multi-page screens.
#include "vx/ui/uistate.h"

// Sizes the table to exactly n entries and clears both links of each, so after either Init no move
// is possible until the screen has set links.
void UiInterfaceState::CreateTable(u32 n) {
    ArraySetCountExact(m_links, n);
    for (u32 i = 0; i < n; ++i)
        m_links[i] = {UI_STATE_NONE, UI_STATE_NONE};
}

void UiInterfaceState::Init(u32 n, u32 initialState) {
    CreateTable(n);
    const u32 newState = initialState;
    ASSERT(ValidateState(newState));
    m_state = newState;
}

void UiInterfaceState::InitEmpty(u32 n) {
    CreateTable(n);
    m_state = UI_STATE_NONE;
}

// The single unsigned compare also rejects UI_STATE_NONE, because 0xFFFFFFFF is at or above a real
// count.
u32 UiInterfaceState::ValidateState(u32 state) const {
    return state < m_links.Count() ? 1 : 0;
}

u32 UiInterfaceState::GetPrevState() const {
    const u32 fromState = m_state;
    ASSERT(ValidateState(fromState));
    return m_links[fromState].back;
}

u32 UiInterfaceState::GetNextState() const {
    const u32 fromState = m_state;
    ASSERT(ValidateState(fromState));
    return m_links[fromState].forward;
}

void UiInterfaceState::SetState(u32 newState) {
    ASSERT(ValidateState(newState));
    m_state = newState;
}

void UiInterfaceState::SetPrevState(u32 toState) {
    SetPrevStateOf(m_state, toState);
}

// Only fromState has to be valid: toState may be UI_STATE_NONE, which removes the link.
void UiInterfaceState::SetPrevStateOf(u32 fromState, u32 toState) {
    ASSERT(ValidateState(fromState));
    ASSERT(fromState != toState);
    m_links[fromState].back = toState;
}

void UiInterfaceState::SetNextStateOf(u32 fromState, u32 toState) {
    ASSERT(ValidateState(fromState));
    ASSERT(fromState != toState);
    m_links[fromState].forward = toState;
}

u32 UiInterfaceState::GoNext() {
    const u32 newState = GetNextState();
    ASSERT(ValidateState(newState));
    m_state = newState;
    return newState;
}

u32 UiInterfaceState::GoBack() {
    const u32 newState = GetPrevState();
    // Must run before m_state changes, since it records the page being left.
    SetNextStateOf(newState, m_state);
    ASSERT(ValidateState(newState));
    m_state = newState;
    return newState;
}

// With current 0 leading to 1, GoTo(3) sets 1's back link to 3 and 3's forward link to 1. State
// 3's back link and 0's forward link stay as they were.
u32 UiInterfaceState::GoTo(u32 newState) {
    if (newState == m_state)
        return 0;
    const u32 next = GetNextState();
    // When the current state leads nowhere there is no page to relink, and newState inherits
    // UI_STATE_NONE as its forward link.
    if (ValidateState(next))
        SetPrevStateOf(next, newState);
    SetNextStateOf(newState, next);
    m_state = newState;
    return 1;
}
