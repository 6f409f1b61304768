/*
 * Checks that Text counts and cuts by what a reader sees as one character, not by UTF-16 units,
 * and that a counted noun takes the right form. Each grapheme case runs one text through the
 * count, the limit check and the cuts from both ends.
 */
#include "common/Text.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

struct GraphemeCase {
    const char *name;
    QString text;
    qsizetype count;
    // How many graphemes to cut from either end; 0 gives an empty text, and more than there are
    // gives the whole text.
    qsizetype take;
    QString left;
    QString right;
};

// "e" + combining acute, a flag (two regional indicators), a family emoji joined by ZWJ, and a
// character outside the Basic Multilingual Plane each count as one.
const QString kAccent = u"e\u0301"_s;
const QString kFlag = u"\U0001F1F3\U0001F1F4"_s;
// Three emoji of two units each and two joiners: 8 UTF-16 units that count as one.
const QString kFamily = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
const QString kGothic = u"\U00010348"_s;

void PrintTo(const GraphemeCase &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace

class GraphemeTest : public ::testing::TestWithParam<GraphemeCase>
{
};

TEST_P(GraphemeTest, CountsAndCutsWholeCharacters)
{
    const GraphemeCase &c = GetParam();
    EXPECT_EQ(Text::graphemeCount(c.text), c.count);
    // The limit is strict: a text of 3 has more than 2 but not more than 3.
    EXPECT_FALSE(Text::hasMoreGraphemesThan(c.text, c.count));
    if (c.count > 0) {
        EXPECT_TRUE(Text::hasMoreGraphemesThan(c.text, c.count - 1));
    }
    EXPECT_EQ(Text::leftGraphemes(c.text, c.take), c.left);
    EXPECT_EQ(Text::rightGraphemes(c.text, c.take), c.right);
}

// In the flag case four regional indicators stand in a row and must pair up from the start: two
// flags and the x make 3, and taking 1 gives a whole flag of 4 units.
INSTANTIATE_TEST_SUITE_P(
    Text, GraphemeTest,
    ::testing::Values(GraphemeCase{"empty", QString(), 0, 3, QString(), QString()},
                      GraphemeCase{"ascii", u"abcdef"_s, 6, 2, u"ab"_s, u"ef"_s},
                      GraphemeCase{"zero", u"abc"_s, 3, 0, QString(), QString()},
                      GraphemeCase{"more than there is", u"abc"_s, 3, 10, u"abc"_s, u"abc"_s},
                      GraphemeCase{"accent", u"a"_s + kAccent + u"z"_s, 3, 2, u"a"_s + kAccent, kAccent + u"z"_s},
                      GraphemeCase{"flag", kFlag + kFlag + u"x"_s, 3, 1, kFlag, u"x"_s},
                      GraphemeCase{"family", u"a"_s + kFamily + u"b"_s, 3, 2, u"a"_s + kFamily, kFamily + u"b"_s},
                      GraphemeCase{"outside BMP", kGothic + kGothic, 2, 1, kGothic, kGothic}),
    CaseName());

TEST(TextCountTest, TheNounAgreesWithTheCount)
{
    // Zero takes the plural; of the counts tried here, 1 alone takes the singular.
    EXPECT_EQ(Text::counted(0, u"issue"_s, u"issues"_s), u"0 issues"_s);
    EXPECT_EQ(Text::counted(1, u"issue"_s, u"issues"_s), u"1 issue"_s);
    EXPECT_EQ(Text::counted(2, u"log line"_s, u"log lines"_s), u"2 log lines"_s);
}
