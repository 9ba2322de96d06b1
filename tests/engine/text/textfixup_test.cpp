// The language fix-up pass: tags replaced per language, by table.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/text/text_fixture.h"

using namespace text_test;

namespace {

// Runs tables of tagged text through TextFixupRun and compares the plain text that comes out, one
// table per language plus one for the feminine tags shared by languages. Check walks a table and
// passes each row to Fix, which wraps the input as coded text, runs the pass and strips the final
// 0. The rows of a test share the context m_text, so a run must leave its span array empty for the
// next. The numbers here are the language numbers handed to the pass.
enum : u32 { EN = 0, KO = 1, FR = 2, DE = 3, IT = 4, ES = 5 };

struct FixupCase {
    u32 language;
    std::u16string input;
    std::u16string output;
    // With 1 the pass takes the feminine text of an [f:"..."] tag, unless a [fem] or [nofem]
    // marker decides; rows that leave it out run with 0.
    u32 playerSex = 0;
};

class TextFixupTest : public TextFixture {
protected:
    // Runs the pass over the text as one literal piece.
    std::u16string Fix(u32 language, const std::u16string &text, u32 playerSex = 0) {
        // 0x0003 and 0x0001 are the opening and closing words of a literal, and c_str() below
        // supplies the final 0.
        std::u16string source = u"\x03" + text + u"\x01";
        CArray<char16_t> dest;
        TextFixupRun(&m_text, source.c_str(), &dest, language, playerSex);
        EXPECT_EQ(m_text.spanArray.Count(), 0u);
        EXPECT_TRUE(dest.Count() && Top(dest) == 0);
        // The last element is the final 0 and is left off. The count is tested again because a
        // failed EXPECT does not stop the function, and 0 - 1 would give a huge length.
        std::u16string out(dest.begin(), dest.Count() ? dest.Count() - 1 : 0);
        ArrayClear(dest);
        return out;
    }
    void Check(const FixupCase *cases, u32 count) {
        for (u32 i = 0; i < count; ++i) {
            const FixupCase &c = cases[i];
            EXPECT_EQ(Fix(c.language, c.input, c.playerSex), c.output) << "case " << i;
        }
    }
    void TearDown() override {
        ArrayClear(m_text.spanArray);
        TextFixture::TearDown();
    }
    // The test framework builds a new fixture for each test, so this context carries over between
    // rows but not between tests.
    TextContext m_text;
};

// [an] looks ahead to the next word: "an" before apple and before 8, which is spoken with a vowel,
// "a" before pear, and "a(n)" when nothing follows. [proper] and [u] drop the article together
// with its space. Endings look back to the nearest number marker, so 3[plur] gives knives and the
// later 1[sing] keeps knife.
TEST_F(TextFixupTest, English) {
    const FixupCase cases[] = {
        {EN, u"[an] apple", u"an apple"},
        {EN, u"[an] pear", u"a pear"},
        {EN, u"[an]", u"a(n)"},
        {EN, u"[an] 8 swords", u"an 8 swords"},
        {EN, u"[the] [proper]Velmarch", u"Velmarch"},
        {EN, u"[an] [u]Iron Key", u"Iron Key"},
        {EN, u"[the] sword", u"the sword"},
        {EN, u"1[sing] sword[s]", u"1 sword"},
        {EN, u"12[sep]000[plur] sword[s]", u"12,000 swords"},
        {EN, u"[nosep]2[sep]006[plur]", u"2006"},
        // A break ends the look-back of a separator and of a plural ending.
        {EN, u"[nosep]a [b]1[sep]000", u"a 1,000"},
        {EN, u"2[plur][b] sword[s]", u"2 sword"},
        {EN, u"3[plur] knife[pl:\"knives\"], 1[sing] knife[\"knives\"]", u"3 knives, 1 knife"},
        {EN, u"[lbracket]x[rbracket][null]", u"[x]"},
        // Escaped characters open nothing and lose their backslash.
        {EN, u"\\[the\\] \\<b>", u"[the] <b>"},
        // Markup passes through, but a tag inside it is still replaced.
        {EN, u"<c=#ff>2[sep]000</c>", u"<c=#ff>2,000</c>"},
    };
    Check(cases, arrsize(cases));
}

TEST_F(TextFixupTest, AnUnknownTagIsWrittenAsItStandsAndLogged) {
    EXPECT_EQ(Fix(EN, u"a [xyz] b"), u"a [xyz] b");
    // The search stops before the hash, so its value is not fixed by the test.
    EXPECT_TRUE(Logged("Invalid text fixup [xyz] hash "));
    EXPECT_TRUE(Logged(" language 0 position 1"));
    EXPECT_TRUE(Logged("a [xyz] b"));
    // A marker in the wrong place is unknown there: "m" only opens a word.
    s_log.clear();
    EXPECT_EQ(Fix(DE, u"Axt[m]"), u"Axt[m]");
    EXPECT_TRUE(Logged("Invalid text fixup [m] hash "));
    // An unclosed tag runs to the end and is written unchanged.
    EXPECT_EQ(Fix(EN, u"x [the"), u"x [the");
}

// The replacement takes the place of the whole word before it. When both markers are present,
// [fem] wins even though [nofem] comes later.
TEST_F(TextFixupTest, AnyLanguageFeminineReplacement) {
    const FixupCase cases[] = {
        {EN, u"hero[f:\"heroine\"]", u"heroine", 1},
        {EN, u"hero[f:\"heroine\"]", u"hero", 0},
        {DE, u"Held[f:\"Heldin\"]", u"Heldin", 1},
        // The markers override the player's sex, wherever they stand.
        {EN, u"hero[f:\"heroine\"] [fem]x", u"heroine x", 0},
        {EN, u"[nofem]x hero[f:\"heroine\"]", u"x hero", 1},
        {FR, u"[fem]a [nofem]b héros[f:\"héroïne\"]", u"a b héroïne", 0},
    };
    Check(cases, arrsize(cases));
}

// An article tag names the case, and the marker on the following word picks the form: [einen]
// before [f] gives "eine". Plural has no indefinite article, so [ein] before [p] writes nothing,
// while [proper] turns an indefinite article into the definite one.
TEST_F(TextFixupTest, German) {
    const FixupCase cases[] = {
        {DE, u"12[sep]000[plur]", u"12.000"},
        {DE, u"[den] [m]Schild", u"den Schild"},
        {DE, u"[einen] [f]Axt", u"eine Axt"},
        {DE, u"[ein] [p]Äxte", u"Äxte"},
        {DE, u"[der] [n]Schwert", u"das Schwert"},
        {DE, u"[dem] [f]Axt", u"der Axt"},
        {DE, u"[des] [pm]Schilde", u"der Schilde"},
        {DE, u"[eines] [f]Axt", u"einer Axt"},
        {DE, u"[einem] [proper]Velmarch", u"dem Velmarch"},
        {DE, u"[der] [u]Velmarch", u"Velmarch"},
        // No gender marker: neuter.
        {DE, u"[ein] Ding", u"ein Ding"},
        // A number's [plur] counts when no word stands between.
        {DE, u"[der] 3[plur] [n]Schwert[er]", u"die 3 Schwerter"},
        {DE, u"[ein] 1[sing] [n]Schwert[er]", u"ein 1 Schwert"},
        {DE, u"2[plur] Münze[n], 2[plur] Tag[e], 2[plur] Auto[s]", u"2 Münzen, 2 Tage, 2 Autos"},
    };
    Check(cases, arrsize(cases));
}

// A vowel, accented or not, shortens [le] to "l'" and swallows the space; the h of hache does not.
// Without a gender marker both forms are shown, as in "le(la)". The [al] ending rewrites the
// word's own "al", so journal becomes journaux.
TEST_F(TextFixupTest, French) {
    const FixupCase cases[] = {
        {FR, u"[le] [m]arc", u"l'arc"},
        {FR, u"2[plur] journal[al]", u"2 journaux"},
        {FR, u"1[sing] journal[al]", u"1 journal"},
        {FR, u"[le] [f]épée", u"l'épée"},
        {FR, u"[le] [f]hache", u"la hache"},
        {FR, u"[le] [m]bouclier", u"le bouclier"},
        {FR, u"[le] bouclier", u"le(la) bouclier"},
        {FR, u"[le] [pf]haches", u"les haches"},
        {FR, u"[un] [f]hache", u"une hache"},
        {FR, u"[un] [m]arc", u"un arc"},
        {FR, u"[un] objet", u"un(e) objet"},
        {FR, u"[un] 3[plur] [m]arc[s]", u"des 3 arcs"},
        {FR, u"[un] [proper]Velmarch", u"le(la) Velmarch"},
        {FR, u"[un] [proper][f]Aube", u"l'Aube"},
        {FR, u"[le] [u]Velmarch", u"Velmarch"},
        {FR, u"2[plur] château[x], 2[plur] pièce[s]", u"2 châteaux, 2 pièces"},
        {FR, u"1[sep]234", u"1.234"},
        // Tags it does not have come from English.
        {FR, u"[the] x", u"the x"},
    };
    Check(cases, arrsize(cases));
}

// The article depends on the first letters as well as gender: sc, z, gn and i before a vowel take
// "lo", "uno" or "gli". Plural endings replace the last vowel, so arco[hi] gives archi, and [_]
// only removes it.
TEST_F(TextFixupTest, Italian) {
    const FixupCase cases[] = {
        {IT, u"[il] [m]scudo", u"lo scudo"},
        {IT, u"[un] [f]ascia", u"un'ascia"},
        {IT, u"2[plur] spada[e]", u"2 spade"},
        {IT, u"1[sing] spada[e]", u"1 spada"},
        {IT, u"2[plur] arco[hi], 2[plur] uovo[a], 2[plur] scudo[i], 2[plur] re[_]", u"2 archi, 2 uova, 2 scudi, 2 r"},
        // Only a vowel at the end is replaced.
        {IT, u"2[plur] bar[i]", u"2 bar"},
        {IT, u"[il] [m]libro", u"il libro"},
        {IT, u"[il] [m]arco", u"l'arco"},
        {IT, u"[il] [f]ascia", u"l'ascia"},
        {IT, u"[il] [pm]libri", u"i libri"},
        {IT, u"[il] [pm]scudi", u"gli scudi"},
        {IT, u"[il] [pf]spade", u"le spade"},
        {IT, u"[il] [m]iato", u"lo iato"},
        {IT, u"[il] [m]gnomo", u"lo gnomo"},
        {IT, u"[un] [m]amico", u"un amico"},
        {IT, u"[un] [m]zaino", u"uno zaino"},
        {IT, u"[un] 3[plur] [m]libri", u"dei 3 libri"},
        {IT, u"[un] [pf]spade", u"delle spade"},
        {IT, u"[un] [proper]Velmarch", u"il Velmarch"},
        {IT, u"[il] [u]Velmarch", u"Velmarch"},
        // No word follows: no article.
        {IT, u"x [il]", u"x "},
    };
    Check(cases, arrsize(cases));
}

// First letters play no part here, and a word without a marker counts as masculine. [el] reads the
// plural across the number, giving "los 2 escudos".
TEST_F(TextFixupTest, Spanish) {
    const FixupCase cases[] = {
        {ES, u"[el] [f]espada", u"la espada"},
        {ES, u"[el] [pf]espadas", u"las espadas"},
        {ES, u"[el] 2[plur] [m]escudo[s]", u"los 2 escudos"},
        {ES, u"[el] escudo", u"el escudo"},
        {ES, u"[un] [f]espada", u"una espada"},
        {ES, u"[un] [pm]escudos", u"unos escudos"},
        {ES, u"[un] [proper]Velmarch", u"el Velmarch"},
        {ES, u"[un] [u]Velmarch", u"Velmarch"},
        {ES, u"2[plur] flor[es]", u"2 flores"},
    };
    Check(cases, arrsize(cases));
}

// The particle depends on whether the syllable before it ends in a consonant. In Unicode that is
// the offset from U+AC00 modulo 28: 책 gives 8261 % 28 = 1 and takes 을, 나 gives 1176 % 28 = 0 and
// takes 가. Digits go by their spoken names, 삼 for 3 and 이 for 2. After Latin letters, or with
// nothing before, both forms are written.
TEST_F(TextFixupTest, Korean) {
    const FixupCase cases[] = {
        {KO, u"하나[이가]", u"하나가"},
        {KO, u"책[을를]", u"책을"},
        {KO, u"나무[으로로] ", u"나무로 "},
        {KO, u"Bob[은는]", u"Bob은(는)"},
        {KO, u"[과와]", u"과(와)"},
        {KO, u"3[이가] 2[이가]", u"3이 2가"},
        {KO, u"칼[으로로]", u"칼으로"},
        {KO, u"1[sep]000", u"1,000"},
    };
    Check(cases, arrsize(cases));
}

} // namespace
