// The language list: its order under different user locales, the
// interface's languages with the locale as the fallback, and the naming
// texts of listed and unlisted languages.
#include <gtest/gtest.h>

#include <vector>

#include "base/os/win32/ossysteminfo.h"
#include "platform/control/sysinfo_control.h"
#include "vx/lang/lang.h"

namespace lang_test {

class LangTest : public ::testing::Test {
protected:
    void TearDown() override {
        PlatformUserLocaleSet(nullptr);
        LangTestReorder();
    }
    static void UseLocale(const char *locale) {
        PlatformUserLocaleSet(locale);
        LangTestReorder();
    }
    static std::vector<u32> Order() {
        std::vector<u32> order;
        for (u32 index = 0; index < LangGetEnumCount(); ++index)
            order.push_back(LangGetEnum(index));
        return order;
    }
};

TEST_F(LangTest, TheLocalesLanguageComesFirstAndTheRestKeepTheirOrder) {
    const std::vector<u32> base = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17};
    struct Case {
        const char *locale;
        std::vector<u32> order;
    } cases[] = {
        {"de_DE.UTF-8", {3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 17}},
        {"ru_RU.UTF-8", {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 17}},
        {"zh_TW.UTF-8", {6, 0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 17}},
        {"en_US.UTF-8", base},
        {"sv_SE.UTF-8", base}, // a language the game does not have
    };
    for (const Case &c : cases) {
        UseLocale(c.locale);
        EXPECT_EQ(Order(), c.order) << c.locale;
    }
}

TEST_F(LangTest, ValidationFallsBackToTheLocaleThenToEnglish) {
    struct Case {
        const char *locale;
        u32 language;
        u32 validated;
    } cases[] = {
        {"zh_CN.UTF-8", 6, 7}, // Traditional Chinese is no interface language
        {"pl_PL.UTF-8", 6, 0}, // nor is the locale's Polish
        {"de_DE.UTF-8", 9, 3},
        {"pl_PL.UTF-8", 4, 4}, // an interface language stays
        {"pl_PL.UTF-8", 7, 7},
        {"de_DE.UTF-8", 17, 3},
    };
    for (const Case &c : cases) {
        UseLocale(c.locale);
        EXPECT_EQ(LangValidate(c.language), c.validated) << c.locale << " " << c.language;
    }
}

TEST_F(LangTest, NamesOfListedAndUnlistedLanguages) {
    struct Case {
        u32 language, text, alt;
    } cases[] = {{0, 2563, 57796},  {7, 2570, 57803},  {8, 57795, 57804}, {9, 44179, 57805},
                 {10, 58781, 58782}, {17, 2572, 57806}, {11, 100298, 100298}, {18, 100298, 100298}};
    for (const Case &c : cases) {
        EXPECT_EQ(LangGetTextId(c.language), c.text) << c.language;
        EXPECT_EQ(LangGetAltTextId(c.language), c.alt) << c.language;
    }
}

} // namespace lang_test
