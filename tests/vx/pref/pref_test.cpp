// Preferences in memory: the row tables, defaults, setters with their UI
// messages and clamps, windows and placements, and the delayed writing of
// each location.
#include "tests/vx/pref/pref_fixture.h"

#include <limits>
#include <set>

#include "engine/frame/framekey.h"
#include "engine/frame/framerect.h"
#include "tests/vx/char/char_agents.h"
#include "tests/support/game_channel.h"
#include "vx/const/const.h"

namespace {

using PrefTables = testing::Test;

// Rows per location, and keys unique within each kind and location (stored
// data is keyed by them); the local profile finds its rows by name.
TEST(PrefTables, RowsPerLocationHaveUniqueKeysAndLocalRowsHaveNames) {
    // Counted per location, and the keys are held as (location, key) pairs, so the same key may
    // recur in two locations or in two kinds without clashing.
    u32 flags[PREF_LOCATION_COUNT] = {}, windows[PREF_LOCATION_COUNT] = {};
    std::set<std::pair<u32, u32>> flagKeys, windowKeys, valueKeys;
    for (const PrefFlagInfo &row : s_flagInfo) {
        ++flags[row.location];
        // insert returns false in `second` when the pair is already there, so a repeated key fails
        // at the row that repeats it.
        EXPECT_TRUE(flagKeys.insert({row.location, row.key}).second) << "flag key " << row.key;
        // Checked both ways: a local row without a name fails, and so does an account or character
        // row that has one.
        EXPECT_EQ(row.name != nullptr, row.location == PREF_LOCATION_LOCAL) << "flag key " << row.key;
    }
    for (const PrefWindowInfo &row : s_windowInfo) {
        ++windows[row.location];
        EXPECT_TRUE(windowKeys.insert({row.location, row.key}).second) << "window key " << row.key;
    }
    for (const PrefValueInfo &row : s_valueInfo) {
        EXPECT_TRUE(valueKeys.insert({row.location, row.key}).second) << "value key " << row.key;
        // A row that demands range is judged by comparing the value with its clamped form, so the
        // flag means nothing without a clamp procedure.
        if (row.flags & PREF_VALUE_FLAG_IN_RANGE) {
            EXPECT_NE(row.clampProc, nullptr) << "value key " << row.key;
        }
    }
    // Exact totals, so adding or removing a row in the tables has to be matched here. The windows
    // add up to 100 + 1 + 1 = 102, which makes 101 the last index the defaults test can ask for.
    EXPECT_EQ(flags[PREF_LOCATION_ACCT], 61u);
    EXPECT_EQ(flags[PREF_LOCATION_CHAR], 8u);
    EXPECT_EQ(flags[PREF_LOCATION_LOCAL], 24u);
    EXPECT_EQ(windows[PREF_LOCATION_ACCT], 100u);
    EXPECT_EQ(windows[PREF_LOCATION_CHAR], 1u);
    EXPECT_EQ(windows[PREF_LOCATION_LOCAL], 1u);
    // With the count of one above, this is the only window kept with the character.
    EXPECT_EQ(s_windowInfo[PREF_WINDOW_CHARACTER].location, PREF_LOCATION_CHAR);
}

using PrefDefaults = PrefFixture;

// Nothing is set before the reads, so they show what PrefInitialize made of the tables. The
// language expectation of 0 also rests on the en_US locale that SetUp chose before initialising.
TEST_F(PrefDefaults, EveryKindStartsFromItsTable) {
    struct Value {
        u32 pref, client, stored;
    } values[] = {
        {PREF_VALUE_DISTRICT_LAST_LANGUAGE, 18, 18}, {PREF_VALUE_DISTRICT_LAST_TERRITORY, 7, 7},
        {PREF_VALUE_FLOATER_SCALE, 50, 50},          {PREF_VALUE_INVENTORY_BAG, 1, 1},
        {PREF_VALUE_SCREEN_SIZE_X, 1024, 1024},      {PREF_VALUE_SCREEN_SIZE_Y, 768, 768},
        {PREF_VALUE_SOUND_QUALITY, 2, 2},            {PREF_VALUE_VOL_MUSIC, 75, 75},
        {PREF_VALUE_CAMERA_FOV, 75, 75},             {PREF_VALUE_CAMERA_ROTATION_SPEED, 100, 100},
        {PREF_VALUE_SCREEN_BORDERLESS, 2, 2},        {PREF_VALUE_VOL_MASTER, 100, 100},
        {PREF_VALUE_LANGUAGE, 0, 0},                 {PREF_VALUE_CLOCK_MODE, 0, 0},
        // Mapped rows: the client value of their mapping's first pair, whose
        // stored form may differ.
        {PREF_VALUE_AUTO_TOURN_PARTY_SORT, 0, 0},    {PREF_VALUE_SKILL_LIST_FILTER_RARITY, 2, 2},
        {PREF_VALUE_SKILL_LIST_SORT_METHOD, 0, 0},   {PREF_VALUE_SKILL_LIST_VIEW_MODE, 2, 2},
    };
    for (const Value &v : values) {
        // Client and stored form are read through separate getters and must agree with the table
        // independently, even though the two columns hold equal numbers for the defaults listed
        // here.
        EXPECT_EQ(PrefGetValue(v.pref), v.client) << "value " << v.pref;
        EXPECT_EQ(PrefGetValueStored(v.pref), v.stored) << "value " << v.pref;
    }
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADER_QUALITY), 3u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 0u);
    EXPECT_EQ(PrefGetEnumIndex(PREF_ENUM_UI_SCALE), 1u); // the list starts with -1
    EXPECT_EQ(PrefGetFlag(18), 1u);
    EXPECT_EQ(PrefGetFlag(17), 0u);
    EXPECT_EQ(PrefGetFlag(11), 1u); // a character flag
    EXPECT_EQ(PrefGetFlag(49), 0u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 1u);
    // The samples lie on both sides of the border between windows that start open and closed (50
    // and 51) and at both ends of the table. The default mark is independent of the open bit, so
    // all four carry it.
    for (u32 w : {0u, 50u, 51u, 101u}) {
        EXPECT_EQ(PrefIsWindowOpen(w), w <= 50 ? 1u : 0u) << "window " << w;
        EXPECT_EQ(PrefIsWindowDefault(w), 1u) << "window " << w;
    }
    const u32 *keys = PrefGetKeys();
    ASSERT_NE(keys, nullptr);
    // Compared as raw bytes over all KEYS entries, so a single differing binding fails the whole
    // comparison.
    EXPECT_EQ(Bytes((const u8 *)keys, (const u8 *)(keys + KEYS)),
              Bytes((const u8 *)ConstKeyGetDefaultBindings(), (const u8 *)(ConstKeyGetDefaultBindings() + KEYS)));
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"");
}

// The locale decides the language defaults while PrefInitialize runs. SetUp has already
// initialised with en_US, so each case has to reset, set its locale and initialise again, in that
// order.
TEST_F(PrefDefaults, LanguagesFollowTheUsersLocaleThroughTheirClampRules) {
    struct Case {
        const char *locale;
        u32 language, audio;
    } cases[] = {
        {"de_DE", 3, 3},
        {"zh_CN", 0, 7}, // 7 is no text language but an audio one
        {"ja_JP", 8, 0}, // 8 has no audio
        {"ru_RU", 10, 0},
    };
    for (const Case &c : cases) {
        PrefTestReset();
        PlatformUserLocaleSet(c.locale);
        PrefInitialize();
        EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), c.language) << c.locale;
        EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO), c.audio) << c.locale;
    }
    // The clamp rules on their own: 17 passes, above 10 becomes the user's
    // language (German), and 7 becomes 0.
    PlatformUserLocaleSet("de_DE");
    EXPECT_EQ(PrefClampLanguage(PREF_VALUE_LANGUAGE, 17), 17u);
    EXPECT_EQ(PrefClampLanguage(PREF_VALUE_LANGUAGE, 11), 3u);
    EXPECT_EQ(PrefClampLanguage(PREF_VALUE_LANGUAGE, 7), 0u);
    // The audio rule differs from the text rule: 7 stays 7 here where the text rule gives 0, while
    // 6 falls back to the user's language, 3 under the de_DE locale set above.
    EXPECT_EQ(PrefClampLanguageAudio(PREF_VALUE_LANGUAGE_AUDIO, 7), 7u);
    EXPECT_EQ(PrefClampLanguageAudio(PREF_VALUE_LANGUAGE_AUDIO, 6), 3u);
}

// The cases run one after another without a reset, so each call has to write its rows anew and
// lower them too: reflections go from 2 to 0 between the third and fourth case.
TEST_F(PrefDefaults, GraphicsRowsFollowTheAdapter) {
    const u32 MB = 1u << 20;
    // Most neighbours differ by one step at a threshold. 32 MB less 0x80000 is 31.5 MB and counts
    // as 32, one byte less counts as 31 and loses reflections. Post-processing turns on between 63
    // and 64 MB, and the texture level changes between 8 and 9 MB. The last case guards the
    // rounding: adding 0x80000 to 0xFFFFFFFF in 32 bits would wrap to 0x7FFFF, or 0 MB, and give a
    // texture level of 2 instead of 0.
    struct Case {
        u32 caps, bytes;
        u32 reflections, terrain, shadows, postProcess, textureLod;
    } cases[] = {
        {0, 0, 0, 1, 1, 0, 2},
        {0x100, 32 * MB, 2, 2, 1, 0, 0},
        {0x100, 32 * MB - 0x80000, 2, 2, 1, 0, 0}, // rounded to the nearest MB
        {0x100, 32 * MB - 0x80001, 0, 2, 1, 0, 0},
        {0x100 | 0x8000, 33 * MB, 2, 3, 2, 0, 0},
        {0x8000 | 0x800000, 64 * MB, 0, 1, 2, 1, 0},
        {0x8000 | 0x800000, 63 * MB, 0, 1, 2, 0, 0},
        {0x100, 15 * MB, 0, 1, 1, 0, 1},
        {0x100, 9 * MB, 0, 1, 1, 0, 1},
        {0x100, 8 * MB, 0, 1, 1, 0, 2},
        {0x100 | 0x8000 | 0x800000, 0xFFFFFFFF, 2, 3, 2, 1, 0},
    };
    for (const Case &c : cases) {
        PrefApplyGraphicsDefaults(c.caps, c.bytes);
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_REFLECTIONS), c.reflections) << c.caps << " " << c.bytes;
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY), c.terrain) << c.caps << " " << c.bytes;
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY), c.shadows) << c.caps << " " << c.bytes;
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), c.postProcess) << c.caps << " " << c.bytes;
        EXPECT_EQ(PrefGetValue(PREF_VALUE_TEXTURE_LOD), c.textureLod) << c.caps << " " << c.bytes;
    }
}

using PrefSetters = PrefFixture;

// The setter compares truth, not numbers. Going from 1 to 2 is no change, so the old 1 stays and
// no message is sent.
TEST_F(PrefSetters, FlagsChangeOnlyBetweenZeroAndNonZero) {
    const u32 account = 18; // holds 1
    PrefSetFlag(account, 2);
    EXPECT_EQ(PrefGetFlag(account), 1u);
    EXPECT_TRUE(m_msgs.empty());
    PrefSetFlag(17, 2); // holds 0
    // The number is kept as given, not turned into 1, so code that reads a flag should test for
    // non-zero rather than compare with 1.
    EXPECT_EQ(PrefGetFlag(17), 2u);
    EXPECT_EQ(m_msgs, (std::vector<Msg>{{UI_MSG_PREF_FLAG_CHANGED, 17, 2}}));
}

TEST_F(PrefSetters, EnumsTakeValuesOfTheirListAndElseTheFirst) {
    PrefSetEnum(PREF_ENUM_FPS_LIMIT, 2);
    PrefSetEnum(PREF_ENUM_FPS_LIMIT, 2); // unchanged: no message
    // 5 is not in the list, so the first entry is taken. That differs from the 2 held before and
    // is therefore told as a change.
    PrefSetEnum(PREF_ENUM_FPS_LIMIT, 5);
    EXPECT_EQ(PrefGetEnumIndex(PREF_ENUM_FPS_LIMIT), 0u);
    PrefSetEnum(PREF_ENUM_UI_SCALE, 0xFFFFFFFF);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 0xFFFFFFFFu);
    // The message carries the index in the list, not the value: the UI scale was set to
    // 0xFFFFFFFF, which stands at index 0, and 0 is what arrives. It had started at index 1, so
    // this counts as a change.
    EXPECT_EQ(m_msgs, (std::vector<Msg>{{UI_MSG_PREF_ENUM_CHANGED, PREF_ENUM_FPS_LIMIT, 2},
                                        {UI_MSG_PREF_ENUM_CHANGED, PREF_ENUM_FPS_LIMIT, 0},
                                        {UI_MSG_PREF_ENUM_CHANGED, PREF_ENUM_UI_SCALE, 0}}));
}

// Unlike flags and enums, a value is broadcast even when it stays the same, so a listener cannot
// take the message as proof of a change.
TEST_F(PrefSetters, ValuesAreClampedToTheMinimumAndAlwaysBroadcast) {
    struct Case {
        u32 pref, value, kept;
    } cases[] = {
        {PREF_VALUE_CAMERA_FOV, 120, 50}, // above the range gives the minimum, not the maximum
        {PREF_VALUE_CAMERA_FOV, 49, 50},
        {PREF_VALUE_CAMERA_FOV, 90, 90},
        {PREF_VALUE_SCREEN_SIZE_X, 100, 640},
        {PREF_VALUE_TERRITORY, 7, 0},
        {PREF_VALUE_WINDOW_POS_X, 0x80000000, 0},
        {PREF_VALUE_DISTRICT_LAST_LANGUAGE, 0xFFFFFFFF, 0xFFFFFFFF}, // no clamp
    };
    for (const Case &c : cases) {
        m_msgs.clear();
        PrefSetValue(c.pref, c.value);
        EXPECT_EQ(PrefGetValue(c.pref), c.kept) << c.pref << " " << c.value;
        // The message holds the value after clamping, so a request of 120 for the field of view is
        // told as 50. Clearing the list per case ensures that exactly one message belongs to each
        // call.
        EXPECT_EQ(m_msgs, (std::vector<Msg>{{UI_MSG_PREF_VALUE_CHANGED, c.pref, c.kept}}));
    }
    m_msgs.clear();
    PrefSetValue(PREF_VALUE_VOL_UI, 75); // unchanged, still told
    EXPECT_EQ(m_msgs, (std::vector<Msg>{{UI_MSG_PREF_VALUE_CHANGED, PREF_VALUE_VOL_UI, 75}}));
}

// Log lines to standard error, where a death test finds them.
void LogToStderr(int severity, const char16_t *text) {
    // The cast keeps only the low byte of each character, which is enough for the ASCII text the
    // death test looks for.
    for (const char16_t *c = text; *c; ++c)
        fputc((char)*c, stderr);
    fputc('\n', stderr);
}

// Only rows flagged as demanding range stop the program. The field of view in the test above takes
// 120 and quietly becomes 50.
TEST_F(PrefSetters, OutOfRangeValuesFromCodeFailForRowsThatDemandRange) {
    // The statement runs in a child process, so the handler added there needs no removal here. It
    // is added first because the pattern is matched against standard error, where the log line
    // must appear before the process ends.
    EXPECT_DEATH(
        {
            LogHandlerAdd(LogToStderr);
            PrefSetValue(PREF_VALUE_VOL_UI, 101);
        },
                 "Client value out of range \\(pref: 28, value: 101, clamped: 0\\)");
    // No log handler is needed this time, as the pattern is the text of the failed condition
    // itself.
    EXPECT_DEATH(PrefSetValue(PREF_VALUE_CLOCK_MODE, 3), "clampedValue == clientValue");
}

TEST_F(PrefSetters, MappedValuesKeepTheirStoredFormBesideTheClientForm) {
    // The two forms use the same numbers for different things: client 3 is stored as 7, while
    // client 4 is stored as 3. Mixing up the getters would therefore give a valid but wrong choice
    // instead of an error.
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 3);
    EXPECT_EQ(PrefGetValueStored(PREF_VALUE_SKILL_LIST_SORT_METHOD), 7u);
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 4);
    EXPECT_EQ(PrefGetValueStored(PREF_VALUE_SKILL_LIST_SORT_METHOD), 3u);
    PrefSetValue(PREF_VALUE_SKILL_LIST_FILTER_RARITY, 1);
    EXPECT_EQ(PrefGetValueStored(PREF_VALUE_SKILL_LIST_FILTER_RARITY), 1u);
    PrefSetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT, 1);
    EXPECT_EQ(PrefGetValueStored(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 2u);
    // Stored forms back to client forms; one no pair has gives the first pair's.
    PrefSetValueStored(PREF_VALUE_SKILL_LIST_SORT_METHOD, 7);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 3u);
    // The unknown 99 is not preserved. Client and stored form both become those of the first pair,
    // so the next write would carry 0.
    PrefSetValueStored(PREF_VALUE_SKILL_LIST_SORT_METHOD, 99);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 0u);
    EXPECT_EQ(PrefGetValueStored(PREF_VALUE_SKILL_LIST_SORT_METHOD), 0u);
    // The other overrides were left as they were.
    EXPECT_EQ(PrefGetValueStored(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 2u);
    EXPECT_EQ(PrefGetValueStored(PREF_VALUE_SKILL_LIST_FILTER_RARITY), 1u);
    // After the account reset every mapped row holds its first pair again.
    PrefReset();
    // This row stood at client 1 and stored 2 before the reset, so both reads show that the two
    // forms return together.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 0u);
    EXPECT_EQ(PrefGetValueStored(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 0u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_FILTER_RARITY), 2u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 0u);
}

// Each string row has its own comparison. Where it ignores case, a new spelling of the same text
// is dropped and the old one stays; where it does not, as for the character name, the new spelling
// replaces the old.
TEST_F(PrefSetters, StringsCompareByTheirRowAndAreBoundedWhereAServerKeepsThem) {
    PrefSetString(PREF_STRING_EMAIL, u"Player@Example.org");
    PrefSetString(PREF_STRING_EMAIL, u"player@example.org"); // case only: kept as it was
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"Player@Example.org");
    PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"Aria");
    PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"ARIA");
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME)), u"ARIA");
    // Four strings were set and none of the recorded preference messages came, so a string change
    // has to be noticed in some other way.
    EXPECT_TRUE(m_msgs.empty());
    std::u16string longText(300, u'x');
    PrefSetString(PREF_STRING_SLOT_ORDER, longText.c_str());
    // The slot order is cut to the shorter stored length as it is set, not when it is written, so
    // memory and the written block cannot disagree.
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), longText.substr(0, PREF_STRING_STORED_CHARS));
    PrefSetString(PREF_STRING_EMAIL, longText.c_str());
    // The email has only the general bound, one less than PREF_STRING_CHARS, which leaves room for
    // the terminator.
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), longText.substr(0, PREF_STRING_CHARS - 1));
}

// Level 2 sets flag A, level 0 sets flag B and level 1 sets neither. In regions 5 and 6 the getter
// answers 3 whatever the flags say.
TEST_F(PrefSetters, ChatFilterLevelLivesInTwoFlagsUnlessTheRegionFixesIt) {
    struct Case {
        i32 region;
        u32 level, expected;
    } cases[] = {
        {0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {5, 2, 3}, {6, 0, 3}, {-1, 2, 2},
    };
    for (const Case &c : cases) {
        PrefAccountSetHomeRegion(c.region);
        PrefSetChatFilterLevel(c.level);
        EXPECT_EQ(PrefGetChatFilterLevel(), c.expected) << c.region << " " << c.level;
        // The flags follow the requested level even where the region overrides it: with region 5
        // and level 2 the getter gives 3, yet A is 1 and B is 0. The user's choice thus outlives a
        // fixed region.
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_CHAT_FILTER_A), c.level == 2 ? 1u : 0u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_CHAT_FILTER_B), c.level == 0 ? 1u : 0u);
    }
}

TEST_F(PrefSetters, KeyTablesGoToTheFrameSystem) {
    u32 keys[KEYS];
    // Starts from the current table because PrefSetKeys replaces all entries at once; only entry 5
    // is then changed.
    memcpy(keys, PrefGetKeys(), sizeof(keys));
    keys[5] = CONST_KEY_FIRST + 3;
    PrefSetKeys(KEYS, keys);
    u32 remap[KEYS];
    FrameGetKeyRemapTable(KEYS, remap);
    // Both the frame system's remap table and the preferences' own copy must show the new key, or
    // input and the stored bindings would drift apart.
    EXPECT_EQ(remap[5], CONST_KEY_FIRST + 3);
    EXPECT_EQ(PrefGetKeys()[5], CONST_KEY_FIRST + 3);
    // A table of any other length is refused by an assertion rather than copied in part.
    EXPECT_DEATH(PrefSetKeys(KEYS - 1, keys), "count == KEYS");
}

using PrefWindows = PrefFixture;

// Six calls give three messages. The rounded repeat (10.2 and 9.8 both become 10), the open call
// on an open window and the second reset change nothing. The first reset brings back the open bit
// as well, since window 3 is open by default.
TEST_F(PrefWindows, RecordsCompareRoundedAndTellTheInterface) {
    PrefWindow window = {PREF_WINDOW_OPEN | PREF_WINDOW_LEFT, {10.2f, 20.0f, 300.0f, 400.0f}};
    PrefSetWindow(3, &window);
    PrefWindow nearly = window;
    nearly.coord[0] = 9.8f; // rounds to the same
    PrefSetWindow(3, &nearly);
    PrefSetWindowOpen(3, 1); // already open
    PrefSetWindowOpen(3, 0);
    PrefResetWindow(3);
    PrefResetWindow(3);
    EXPECT_EQ(m_msgs, (std::vector<Msg>{{UI_MSG_PREF_WINDOW_CHANGED, 3, PREF_WINDOW_OPEN | PREF_WINDOW_LEFT},
                                        {UI_MSG_PREF_WINDOW_CHANGED, 3, PREF_WINDOW_LEFT},
                                        {UI_MSG_PREF_WINDOW_CHANGED, 3, PREF_WINDOW_OPEN | PREF_WINDOW_DEFAULT}}));
    PrefWindow out;
    PrefGetWindow(3, &out);
    // The reset clears the coordinates too, so the 10.2 set at the start is gone and not merely
    // overruled by the default mark.
    EXPECT_EQ(out.coord[0], 0.0f);
}

// A record with an edge that is not a number, or one farther out than the
// stored form reaches, is refused with a log line: the record there stays,
// nothing is told, and the location can still be written and read back.
TEST_F(PrefWindows, EdgesThatAreNoNumbersOrFarOutAreRefused) {
    // Large edges of both signs that are still accepted, so the refusals below concern only what
    // lies beyond the limit.
    const PrefWindow kept = {PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, {-30000.0f, 20.0f, 30000.0f, 400.0f}};
    PrefSetWindow(3, &kept);
    m_msgs.clear();
    // Not-a-number has to be tried separately because each ordered comparison with it is false, so
    // a plain test for too large or too small would let it through. 3e38 is finite, so a check for
    // infinity alone would miss it.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 3e38f, PREF_WINDOW_EDGE_LIMIT + 1.0f,
                         -150000.0f};
    for (float edge : bad) {
        // Each bad edge is tried in each of the four coordinates, with the other three taken from
        // the accepted record, so a check that skips one coordinate shows up.
        for (u32 at = 0; at < 4; ++at) {
            SCOPED_TRACE(testing::Message() << edge << " at " << at);
            PrefWindow window = kept;
            window.coord[at] = edge;
            // Cleared each time so that an earlier refusal's line cannot stand in for this one.
            m_log.clear();
            PrefSetWindow(3, &window);
            EXPECT_TRUE(LogHas("Window 3 keeps its position"));
        }
    }
    EXPECT_TRUE(m_msgs.empty());
    PrefWindow out;
    PrefGetWindow(3, &out);
    // The byte comparison covers the flags and the four coordinates at once and allows no rounding
    // difference.
    EXPECT_EQ(Bytes((const u8 *)&out, (const u8 *)(&out + 1)), Bytes((const u8 *)&kept, (const u8 *)(&kept + 1)));

    CArray<u8> data;
    // Built before the reset, since the block is made from what is in memory. Reading it back
    // afterwards shows that the refused edges left the location in a form that can still be
    // parsed.
    PrefDataBuild(PREF_LOCATION_ACCT, &data);
    PrefReset();
    PrefSetAccountData(data.Count(), data.m_data);
    PrefGetWindow(3, &out);
    EXPECT_EQ(Bytes((const u8 *)&out, (const u8 *)(&out + 1)), Bytes((const u8 *)&kept, (const u8 *)(&kept + 1)));
}

TEST_F(PrefWindows, PlacementsMapFlagsAndCoordinatesBothWays) {
    struct Case {
        u32 windowFlags, placementFlags;
    } cases[] = {
        {PREF_WINDOW_DEFAULT, FRAME_ANCHOR_FORM},   {PREF_WINDOW_LEFT, FRAME_ANCHOR_LEFT},
        {PREF_WINDOW_BOTTOM, FRAME_ANCHOR_TOP},     {PREF_WINDOW_RIGHT, FRAME_ANCHOR_RIGHT},
        {PREF_WINDOW_TOP, FRAME_ANCHOR_BOTTOM},
    };
    for (const Case &c : cases) {
        // The open bit is added to each case to show that it does not leak into the placement,
        // whose flags are compared exactly.
        PrefWindow window = {c.windowFlags | PREF_WINDOW_OPEN, {1, 2, 3, 4}};
        FramePlacement placement;
        PrefWindowToPlacement(&window, &placement);
        EXPECT_EQ(placement.flags, c.placementFlags) << c.windowFlags;
        EXPECT_EQ(placement.x1, 1.0f);
        // The vertical axis is turned over: coord[3] becomes y1 and coord[1] becomes y2, while the
        // horizontal pair keeps its order. This is why bottom maps to the top anchor and top to
        // the bottom one.
        EXPECT_EQ(placement.y1, 4.0f);
        EXPECT_EQ(placement.x2, 3.0f);
        EXPECT_EQ(placement.y2, 2.0f);
        // Back again: the open bit comes from the stored record (window 60 is closed).
        PrefWindow back;
        // A placement has no open bit, so the window number is passed to look it up. The flags
        // that come back therefore lack the open bit the original window had.
        PrefWindowFromPlacement(60, &placement, &back);
        EXPECT_EQ(back.flags, c.windowFlags) << c.windowFlags;
        EXPECT_EQ(Bytes((const u8 *)back.coord, (const u8 *)(back.coord + 4)),
                  Bytes((const u8 *)window.coord, (const u8 *)(window.coord + 4)));
    }
}

using PrefFlush = PrefFixture;

// Changes write their location once the delay from the first change has
// passed: 3 s for the quick kinds, 30 s for windows, the earlier deadline
// winning.
TEST_F(PrefFlush, AWindowChangeWaitsThirtySecondsUnlessAQuickChangeIsOverdue) {
    // An empty block still counts as received. Without one nothing would be uploaded to the
    // account, as the test of the locations shows.
    PrefAccountReceive(0, nullptr);
    PrefSetWindowOpen(60, 1);
    Run(29900);
    EXPECT_EQ(PrefAccountUploadCount(), 0u);
    Run(100);
    EXPECT_EQ(PrefAccountUploadCount(), 1u);

    // The write has ended the first delay, so this change starts a new one of its own; 10 seconds
    // later it is still waiting.
    PrefSetWindowOpen(61, 1);
    Run(10000);
    EXPECT_EQ(PrefAccountUploadCount(), 1u);
    PrefSetFlag(17, 1); // its 3 s from the first change have passed
    // A single frame of 1 ms is enough, because the shorter delay is measured from the window
    // change 10 seconds ago and not from the flag.
    Pass(1);
    EXPECT_EQ(PrefAccountUploadCount(), 2u);
}

TEST_F(PrefFlush, QuickChangesWriteThreeSecondsAfterTheFirst) {
    PrefAccountReceive(0, nullptr);
    PrefSetFlag(17, 1);
    Run(2000);
    // This comes 2 s after the first change. If it restarted the delay, the write would fall at 5
    // s, but the checks below find none at 2.9 s and one at 3 s.
    PrefSetValue(PREF_VALUE_VOTE, 4); // later changes do not put the write off
    Run(900);
    EXPECT_EQ(PrefAccountUploadCount(), 0u);
    Run(100);
    EXPECT_EQ(PrefAccountUploadCount(), 1u);
    Run(10000);
    EXPECT_EQ(PrefAccountUploadCount(), 1u); // once
    CArray<u8> block;
    // The stored block equals one built now, so the single upload also carries the vote that was
    // changed while the delay was running.
    PrefAccountGetStored(&block);
    EXPECT_EQ(ToBytes(block), BuildData(PREF_LOCATION_ACCT));
}

TEST_F(PrefFlush, EachLocationGoesWhereItIsKept) {
    // Nothing goes to the account before the log-in brought its data, and
    // character data only while a character is controlled, on the game
    // connection.
    GameChannelDouble server;
    server.Open(false);
    // Flag 17 is written with the account and flag 49 with the character, so this one pair of
    // changes exercises both routes.
    PrefSetFlag(17, 1);
    PrefSetFlag(49, 1);
    Run(3000);
    EXPECT_EQ(PrefAccountUploadCount(), 0u);
    EXPECT_TRUE(server.Sent().empty());

    PrefAccountReceive(0, nullptr);
    // Player 1 of the game controls agent 7.
    const u32 appearance[CHAR_APPEARANCE_WORDS] = {};
    MissionStateSetPlayerId(1);
    CharCliOnPlayer(1, 7, appearance, u"Ada");
    AgentSetWorldBounds({0, 0, 1000, 1000});
    char_test::CreateCharacter(7, CHAR_CLASS_PLAYER_BASE + 1, 100, 100);
    char_test::ServerValue(7, 0x1);
    // Both flags are changed again after the account data and the character are in place, so there
    // is a change to write whatever became of the earlier ones.
    PrefSetFlag(17, 0);
    PrefSetFlag(49, 0);
    Run(3000);
    EXPECT_EQ(PrefAccountUploadCount(), 1u);
    const std::vector<u8> data = BuildData(PREF_LOCATION_CHAR);
    // The expected message is the id 76, the byte count as 16 bits, then the block byte by byte.
    // Comparing it with all that was sent also rules out a second message.
    GameWire expected;
    expected.U16(76).U16((u32)data.size());
    for (u8 byte : data)
        expected.U8(byte);
    EXPECT_EQ(server.Sent(), expected.bytes);
    // The agent and the channel were set up by this test itself, so it also puts them away before
    // the fixture is torn down.
    AgentClearAll(1);
    server.Close();
}

TEST_F(PrefFlush, TheAccountResetDropsPendingChanges) {
    PrefAccountReceive(0, nullptr);
    PrefSetFlag(17, 1);
    PrefSetString(PREF_STRING_SLOT_ORDER, u"abc");
    Run(1000);
    // The two rows react differently: the string is emptied while the flag keeps its new value in
    // memory, yet the pending write is dropped for both.
    PrefReset();
    EXPECT_EQ(PrefGetFlag(17), 1u); // left alone by the reset
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), u"");
    // This reaches 6 s after the first change, well past the 3 s at which the write would have
    // been due.
    Run(5000);
    EXPECT_EQ(PrefAccountUploadCount(), 0u);
}

TEST_F(PrefFlush, ShutdownSavesUnsavedLocalChangesOnly) {
    PrefSetFlag(PREF_FLAG_AUTO_HIDE_UI, 1);
    // Shutdown does not wait for the delay but tries the write at once, so no frame has to run
    // before the log line appears.
    PrefShutdown(); // no archive: the write fails and says so
    EXPECT_TRUE(LogHas("Failed to write preferences file to archive."));
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_AUTO_HIDE_UI), 1u); // kept in memory
    m_log.clear();
    // The failed attempt has already cleared the unsaved mark, so the change is not tried again
    // and stays in memory only.
    PrefShutdown(); // nothing unsaved any more
    // Longer than the 3 s delay, so a timer still running from the flag change would have fired
    // and logged another failure.
    Run(5000);      // and no timer left behind
    EXPECT_FALSE(LogHas("Failed to write"));
}

} // namespace
