// The page state machine: the moves, the link rewriting of Back and of the
// detour insertion, and the assertions that catch a screen's wrong links.
#include "vx/ui/uistate.h"

#include <gtest/gtest.h>

namespace {

constexpr u32 NONE = UI_STATE_NONE;
constexpr u32 STATES = 6;

struct Links {
    u32 back, forward;
    bool operator==(const Links &) const = default;
};

// The links of every state, read through the public getters (SetState moves
// nothing but the current state, which is put back).
void ReadLinks(UiInterfaceState &m, Links *out) {
    const u32 current = m.GetState();
    for (u32 s = 0; s < STATES; ++s) {
        m.SetState(s);
        out[s] = {m.GetPrevState(), m.GetNextState()};
    }
    m.SetState(current);
}

// A chain of pages 0 -> 1 -> 2 -> 3 with Back links the other way; 4 and 5
// are pages outside it (an error page, a choice page).
void Chain(UiInterfaceState &m, u32 current) {
    m.Init(STATES, current);
    for (u32 s = 0; s + 1 <= 3; ++s) {
        m.SetNextStateOf(s, s + 1);
        m.SetPrevStateOf(s + 1, s);
    }
}

TEST(UiInterfaceState, StartsWithoutLinks) {
    UiInterfaceState m;
    m.Init(STATES, 4);
    EXPECT_EQ(m.GetState(), 4u);
    Links links[STATES];
    ReadLinks(m, links);
    for (const Links &l : links)
        EXPECT_EQ(l, (Links{NONE, NONE}));
    EXPECT_EQ(m.ValidateState(STATES - 1), 1u);
    EXPECT_EQ(m.ValidateState(STATES), 0u);
    EXPECT_EQ(m.ValidateState(NONE), 0u);
}

TEST(UiInterfaceState, NextAndBackFollowTheLinks) {
    UiInterfaceState m;
    Chain(m, 0);
    EXPECT_EQ(m.GoNext(), 1u);
    EXPECT_EQ(m.GoNext(), 2u);
    EXPECT_EQ(m.GoBack(), 1u);
    EXPECT_EQ(m.GetNextState(), 2u);
    EXPECT_EQ(m.GoNext(), 2u) << "Next returns to the page Back left";
}

TEST(UiInterfaceState, BackRewritesTheForwardLinkOfThePageItReaches) {
    UiInterfaceState m;
    Chain(m, 0);
    // Page 4 is reached from 1 by a branch; its Back leads to 1, whose Next
    // still points at 2.
    m.SetState(4);
    m.SetPrevState(1);
    EXPECT_EQ(m.GoBack(), 1u);
    EXPECT_EQ(m.GetNextState(), 4u) << "1 now leads forward to the page Back came from";
    EXPECT_EQ(m.GoNext(), 4u);
}

// GoTo inserts a detour page after the current one: a table of the current
// page, the detour and the links of every page afterwards.
TEST(UiInterfaceState, GoToInsertsADetour) {
    struct Case {
        const char *what;
        u32 from, to;
        u32 changed;
        Links after[STATES];
    } cases[] = {
        {"the current page: nothing changes", 1, 1, 0,
         {{NONE, 1}, {0, 2}, {1, 3}, {2, NONE}, {NONE, NONE}, {NONE, NONE}}},
        {"from a page heading on: the detour leads on, the next page's Back leads to the detour", 1, 4, 1,
         {{NONE, 1}, {0, 2}, {4, 3}, {2, NONE}, {NONE, 2}, {NONE, NONE}}},
        {"from the last page: the detour leads nowhere, no Back link changes", 3, 5, 1,
         {{NONE, 1}, {0, 2}, {1, 3}, {2, NONE}, {NONE, NONE}, {NONE, NONE}}},
        {"to a page of the chain further on", 0, 3, 1,
         {{NONE, 1}, {3, 2}, {1, 3}, {2, 1}, {NONE, NONE}, {NONE, NONE}}},
    };
    for (const Case &c : cases) {
        UiInterfaceState m;
        Chain(m, c.from);
        EXPECT_EQ(m.GoTo(c.to), c.changed) << c.what;
        EXPECT_EQ(m.GetState(), c.to) << c.what;
        Links links[STATES];
        ReadLinks(m, links);
        for (u32 s = 0; s < STATES; ++s)
            EXPECT_EQ(links[s], c.after[s]) << c.what << ", state " << s;
    }
}

TEST(UiInterfaceState, ADetourReturnsToThePathItInterrupted) {
    UiInterfaceState m;
    Chain(m, 1);
    m.GoTo(4);
    EXPECT_EQ(m.GoNext(), 2u) << "Next from the detour leads where 1 was heading";
    EXPECT_EQ(m.GoBack(), 4u) << "Back from there leads to the detour";
    EXPECT_EQ(m.GetNextState(), 2u);
    EXPECT_EQ(m.GetPrevState(), NONE) << "the detour's own Back is the screen's to set";
    m.SetPrevState(1);
    EXPECT_EQ(m.GoBack(), 1u);
    EXPECT_EQ(m.GetNextState(), 4u);
}

TEST(UiInterfaceState, EmptyMachineHasNoState) {
    UiInterfaceState m;
    m.InitEmpty(24);
    EXPECT_EQ(m.GetState(), NONE);
    EXPECT_DEATH(m.GoNext(), "ValidateState\\(fromState\\)");
    EXPECT_DEATH(m.GoBack(), "ValidateState\\(fromState\\)");
    EXPECT_DEATH(m.GetPrevState(), "ValidateState\\(fromState\\)");
    EXPECT_DEATH(m.GetNextState(), "ValidateState\\(fromState\\)");
    m.SetState(23);
    EXPECT_EQ(m.GetState(), 23u);
    EXPECT_EQ(m.GetNextState(), NONE);
}

TEST(UiInterfaceState, WrongLinksAssert) {
    UiInterfaceState m;
    Chain(m, 1);
    EXPECT_DEATH(m.GoTo(2), "fromState != toState") << "the detour would lead to itself";
    EXPECT_DEATH(m.SetPrevStateOf(3, 3), "fromState != toState");
    EXPECT_DEATH(m.SetNextStateOf(3, 3), "fromState != toState");
    EXPECT_DEATH(m.SetPrevState(1), "fromState != toState");
    EXPECT_DEATH(m.SetState(STATES), "ValidateState\\(newState\\)");
    EXPECT_DEATH(m.GoTo(STATES), "ValidateState\\(fromState\\)");
    UiInterfaceState bad;
    EXPECT_DEATH(bad.Init(3, 3), "ValidateState\\(newState\\)");
    // A page without a forward link: Next asserts on the target.
    m.SetState(3);
    EXPECT_DEATH(m.GoNext(), "ValidateState\\(newState\\)");
    m.GoTo(5);
    EXPECT_DEATH(m.GoNext(), "ValidateState\\(newState\\)");
    // Back from a page without a back link.
    m.SetState(0);
    EXPECT_DEATH(m.GoBack(), "ValidateState\\(fromState\\)");
}

} // namespace
