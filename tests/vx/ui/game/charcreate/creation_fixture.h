// The ground every creation page test stands on: the preferences from their
// defaults kept in memory, the frames, the game channel open to a server
// double and the random generator seeded, so that the appearance words the
// context draws are the same in every run. A test creates the context on
// the model frame it needs; the fixture destroys it after the test's own
// frames and before the channel closes.
#pragma once

#include <gtest/gtest.h>

#include "base/rtl/random.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/game_channel.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"

class CreationFixture : public FrameFixture {
protected:
    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        FrameFixture::SetUp();
        m_server.Open(false);
        RandomSeed(7, 11);
    }
    void TearDown() override {
        if (m_context)
            CrContextDestroy(m_context);
        m_context = nullptr;
        AfterContext();
        m_server.Close();
        FrameFixture::TearDown();
        PrefTestReset();
        ParamReset();
    }
    // What a test releases once the context is gone and while the channel is
    // still open (the model frame the context spoke to, loaded data).
    virtual void AfterContext() {}

    GameChannelDouble m_server;
    CrContext *m_context = nullptr;
};
