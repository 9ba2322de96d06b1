// The language rules: which text and audio languages may be chosen in each
// UI state for each installation and account territory, the default
// language, the chosen languages reaching the preferences and the text
// system, and the overrides that leave the preferences alone.
#include <gtest/gtest.h>

#include <string>

#include "base/os/win32/install/ininstall.h"
#include "base/os/win32/osreg.h"
#include "base/os/win32/ossysteminfo.h"
#include "engine/text/text.h"
#include "platform/control/sysinfo_control.h"
#include "platform/win32/registry.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/frame_fixture.h"
#include "vx/main/client.h"
#include "tests/support/game_channel.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gclogin.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/ui.h"
#include "vx/ui/uilanguage.h"

namespace {

// Drives the language rules through process-wide state: an installed territory in a redirected
// registry, the account's home region, the game master flag, the user's locale, and a screen frame
// that reports the UI state. Two tests walk tables of such settings and compare the answers. The
// other two follow a choice or an override into the preferences, the text system and, for choices,
// the bytes sent to the game server. That state outlives a test, so the fixture puts it back and
// table rows set afresh the inputs they vary.
constexpr u32 T = LANGUAGE_USE_TEXT;
constexpr u32 A = LANGUAGE_USE_AUDIO;

class UiLanguageRules : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        ClientInstallSetup();
        // Territory values written by SetInstallTerritory land in this temporary folder, so it has
        // to be set before any test touches the registry.
        PlatformRegistryFolderSet(m_dir.Host("registry").c_str());
        ParamReset();
        PrefTestReset();
        // Has to follow ParamReset, which would drop the argument, and come before PrefInitialize,
        // so that it is in place when the preferences start.
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        UiLanguageTestReset();
        // The value is static and keeps what the last test left, so each test begins again in
        // state 10, one of the log-in states of AllowedTable.
        s_state = 10;
        m_screen = FrameCreate(0, 0, 1, StateProc, nullptr, nullptr);
        // Without the subscription a broadcast query for the UI state would not reach StateProc,
        // and s_state would have no effect.
        FrameSubscribe(m_screen, UI_MSG_QUERY_UI_STATE);
    }
    void TearDown() override {
        FrameDestroy(m_screen);
        UiLanguageTestReset();
        MissionStateSetGameMaster(0);
        GcTestSetHomeRegion(0);
        PlatformUserLocaleSet(nullptr);
        PlatformRegistryFolderSet(nullptr);
        TextSetLanguage(0);
        PrefTestReset();
        ParamReset();
        FrameFixture::TearDown();
    }

    // The screens answer the UI state the test sets.
    static int StateProc(const FrameMsgHdr &hdr, void *, void *out) {
        if (hdr.msgId == UI_MSG_QUERY_UI_STATE)
            *(u32 *)out = s_state;
        return 0;
    }
    // The territory the installation registered (-1: none).
    static void SetInstallTerritory(i32 territory) {
        HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Tollmere\\Kestrane", KEY_ALL_ACCESS);
        // Any negative value deletes the entry, but the check below compares with the argument
        // itself, so only -1 may stand for "none".
        if (territory < 0)
            OsRegDeleteValue(key, u"Territory");
        else
            OsRegSetDword(key, u"Territory", (u32)territory);
        OsRegCloseKey(key);
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // statement.
        ASSERT_EQ(InInstallGetTerritory(), territory);
    }
    static void SetUserLanguage(const char *locale, u32 language) {
        PlatformUserLocaleSet(locale);
        // Guards the table's own premise: if the locale did not map to the expected id, say
        // "de_DE.UTF-8" to 3, later failures would point at the wrong rule.
        ASSERT_EQ(OsGetUserLanguage(), language) << locale;
    }

    file_test::TempDir m_dir;
    FrameId m_screen = 0;
    // Static because StateProc is a plain callback without access to the fixture object.
    static inline u32 s_state;
};

TEST_F(UiLanguageRules, AllowedTable) {
    struct Row {
        const char *name;
        u32 state;
        i32 install, home;
        u32 gameMaster, language, use;
        u32 allowed, reason;
    };
    // Reasons expected here: 0 when allowed, or when the installation refuses before log-in; 1 for
    // 7 on an account outside 5 and 6; 2 for a language or use that is not valid; 3 for the store,
    // state 6; 4 for the account's territory. Where two could apply, validity wins: text 7 for a
    // game master with home 5 gives 2, not 4.
    const Row rows[] = {
        {"log-in page: any text language", 1, -1, 0, 0, 3, T, 1, 0},
        {"7 is never a text language", 1, -1, 0, 0, 7, T, 0, 2},
        {"6 has no voices", 2, -1, 0, 0, 6, A, 0, 2},
        {"beyond the ids", 2, -1, 0, 0, 18, T, 0, 2},
        {"no third use", 2, -1, 0, 0, 0, 2, 0, 2},
        {"installed in 5: no text language at log-in, no reason", 10, 5, 0, 0, 3, T, 0, 0},
        {"installed in 6: English voices at log-in", 1, 6, 0, 0, 0, A, 1, 0},
        {"installed in 6: voice 7 at log-in", 1, 6, 0, 0, 7, A, 1, 0},
        {"installed in 6: other voices refused without a reason", 1, 6, 0, 0, 3, A, 0, 0},
        {"the installation matters only before log-in", 2, 5, 0, 0, 3, T, 1, 0},
        {"account outside 5 and 6: 7 refused", 2, -1, 0, 0, 7, A, 0, 1},
        {"account outside 5 and 6: others allowed", 2, -1, 2, 0, 9, T, 1, 0},
        {"store refuses 6", 6, -1, 0, 0, 6, T, 0, 3},
        {"store refuses above 10", 6, -1, 0, 0, 17, T, 0, 3},
        {"store keeps 10", 6, -1, 0, 0, 10, T, 1, 0},
        {"a game master may choose 6 in the store", 6, -1, 0, 1, 6, T, 1, 0},
        {"a game master still needs a valid language", 2, -1, 5, 1, 7, T, 0, 2},
        {"account territory 6: English voices", 2, -1, 6, 0, 0, A, 1, 0},
        {"account territory 6: voice 7", 2, -1, 6, 0, 7, A, 1, 0},
        {"account territory 6: voice 3 refused", 2, -1, 6, 0, 3, A, 0, 4},
        {"account territory 5: English text refused", 8, -1, 5, 0, 0, T, 0, 4},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        s_state = row.state;
        SetInstallTerritory(row.install);
        GcTestSetHomeRegion(row.home);
        MissionStateSetGameMaster(row.gameMaster);
        // 99 is no reason in the table, so a call that leaves the reason unwritten fails even in
        // rows that expect 0.
        u32 reason = 99;
        EXPECT_EQ(UiLanguageIsAllowed(row.language, row.use, &reason), row.allowed);
        EXPECT_EQ(reason, row.reason);
        EXPECT_EQ(UiLanguageIsAllowed(row.language, row.use, nullptr), row.allowed) << "the reason is optional";
    }
}

TEST_F(UiLanguageRules, ChosenLanguagesReachTheirUsers) {
    s_state = 2;
    u32 reason = 99;
    // The game server hears of both while the player is connected.
    GameChannelDouble game;
    game.Open(false);
    MissionStateSetConnected(1);
    EXPECT_EQ(UiLanguageTrySet(3, T, &reason), 1u);
    EXPECT_EQ(reason, 0u);
    EXPECT_EQ(UiLanguageGet(T), 3u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), 3u);
    EXPECT_EQ(TextGetLanguage(), 3u);
    // The last byte is the chosen language. The later check expects the audio message alone, so
    // Sent() must hand out only what came since the previous call.
    EXPECT_EQ(game.Sent(), (std::vector<u8>{156, 0, 3}));
    EXPECT_EQ(UiLanguageTrySet(5, A, nullptr), 1u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO), 5u);
    EXPECT_EQ(game.Sent(), (std::vector<u8>{157, 0, 5}));
    MissionStateSetConnected(0);
    game.Close();
    EXPECT_EQ(TextGetLanguage(), 3u) << "the audio language leaves the texts alone";

    // A refusal changes nothing.
    EXPECT_EQ(UiLanguageTrySet(7, T, &reason), 0u);
    // The reason was 0 after the accepted choice, so the refusal must have written it.
    EXPECT_EQ(reason, 2u);
    EXPECT_EQ(UiLanguageGet(T), 3u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), 3u);
    EXPECT_EQ(TextGetLanguage(), 3u);
}

TEST_F(UiLanguageRules, DefaultTable) {
    struct Row {
        const char *name;
        const char *locale;
        u32 user;
        u32 state;
        i32 install, home;
        u32 text, audio; // after UiLanguageResetDefault
    };
    // Text and audio can part: with user language 8, text 8 is allowed but voice 8 is not, so
    // audio falls to 0. When no text language is allowed, the user's language is taken for both,
    // even though the rules would refuse it as a choice: account 6 with user 4 gives 4 and 4.
    const Row rows[] = {
        {"the user's language", "de_DE.UTF-8", 3, 2, -1, 0, 3, 3},
        {"text without voices: English voices", "ja_JP.UTF-8", 8, 2, -1, 0, 8, 0},
        {"6 refused in the store: the first allowed", "zh_TW.UTF-8", 6, 6, -1, 0, 0, 0},
        {"7 is no text language: the first allowed", "zh_CN.UTF-8", 7, 2, -1, 0, 0, 0},
        {"nothing allowed at log-in in 5: the user's language", "fr_FR.UTF-8", 2, 1, 5, 0, 2, 2},
        {"nothing allowed for account 6: the user's language", "it_IT.UTF-8", 4, 2, -1, 6, 4, 4},
        // 7 has no texts and cannot be stored as the text language.
        {"nothing allowed for account 6, the user's 7: English", "zh_CN.UTF-8", 7, 2, -1, 6, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Drops the choice made by the previous row, which would otherwise carry over.
        UiLanguageTestReset();
        SetUserLanguage(row.locale, row.user);
        s_state = row.state;
        SetInstallTerritory(row.install);
        GcTestSetHomeRegion(row.home);
        // Asked before the reset, so the answer has to come from the locale and the rules, not
        // from a stored choice.
        EXPECT_EQ(UiLanguageGetDefault(), row.text);
        UiLanguageResetDefault();
        EXPECT_EQ(UiLanguageGet(T), row.text);
        EXPECT_EQ(UiLanguageGet(A), row.audio);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO), row.audio);
    }
}

TEST_F(UiLanguageRules, OverridesLeaveTheChoiceAlone) {
    SetUserLanguage("de_DE.UTF-8", 3);
    s_state = 2;
    UiLanguageResetDefault();
    // The rest of the test tells overrides from the choice by this 3, so it stops here if the
    // default is different.
    ASSERT_EQ(UiLanguageGetEffective(T), 3u);

    // The English key twice: English, then the default again; the stored
    // choice never moves.
    UiLanguageToggleEnglish();
    EXPECT_EQ(UiLanguageGetEffective(T), 0u);
    EXPECT_EQ(TextGetLanguage(), 0u);
    EXPECT_EQ(UiLanguageGet(T), 3u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), 3u);
    UiLanguageToggleEnglish();
    EXPECT_EQ(UiLanguageGetEffective(T), 3u);
    EXPECT_EQ(TextGetLanguage(), 3u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), 3u);

    // Primary, then the alternate once the primary is in effect.
    UiLanguageSetOverride(0, 2, T);
    EXPECT_EQ(UiLanguageGetEffective(T), 0u);
    // The same call gives another result because the effective language is now 0, the primary; the
    // first call found 3 in effect and took the primary.
    UiLanguageSetOverride(0, 2, T);
    EXPECT_EQ(UiLanguageGetEffective(T), 2u);
    EXPECT_EQ(TextGetLanguage(), 2u);
    // A language not allowed now is no override.
    UiLanguageSetOverride(7, 7, T);
    // The refused call keeps the earlier override, 2, instead of falling back to the chosen 3.
    EXPECT_EQ(UiLanguageGetEffective(T), 2u);
    // Released: the chosen language again.
    UiLanguageClearOverride();
    EXPECT_EQ(UiLanguageGetEffective(T), 3u);
    EXPECT_EQ(TextGetLanguage(), 3u);

    // The store's default override, then a new choice ends any override.
    UiLanguageToggleEnglish();
    UiLanguageOverrideDefault();
    // The toggle had put English, 0, in effect; the default override brings back 3, the language
    // of the German locale.
    EXPECT_EQ(UiLanguageGetEffective(T), 3u);
    UiLanguageSetOverride(1, 1, A);
    EXPECT_EQ(UiLanguageGetEffective(A), 1u);
    // Still the 3 that UiLanguageResetDefault stored for audio; the override to 1 did not reach
    // the preferences.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO), 3u);
    UiLanguageSet(4, A);
    // Had the override survived the new choice, this would still be 1.
    EXPECT_EQ(UiLanguageGetEffective(A), 4u);
    // Takes a language id: 7 is what the zh_CN locale maps to in DefaultTable, and 6 is what zh_TW
    // maps to.
    EXPECT_TRUE(UiLanguageIsSimplifiedChinese(7));
    EXPECT_FALSE(UiLanguageIsSimplifiedChinese(6));
}

} // namespace
