/*
 * Checks how TextLines cuts a text into lines, given as positions and as views, and how it
 * measures a line end at one position. LF, CR, CR LF and U+2029 end a line, and a text closing
 * with one still has an empty last line.
 */
#include "common/TextLines.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

struct LinesCase {
    const char *name;
    QString text;
    // Start, length and length of the line end, in UTF-16 units. In "a\r\nb" the first line is {0,
    // 1, 2}, so the next starts at 0 + 1 + 2 = 3.
    QList<TextLines::Line> lines;
};

void PrintTo(const LinesCase &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace

class TextLinesTest : public ::testing::TestWithParam<LinesCase>
{
};

TEST_P(TextLinesTest, EndsLinesAtLineFeedsCarriageReturnsAndParagraphSeparators)
{
    const LinesCase &c = GetParam();
    EXPECT_EQ(TextLines::lines(c.text), c.lines);
    const QList<QStringView> split = TextLines::split(c.text);
    // Fatal, since the loop uses the indexes of split on the expected lines as well.
    ASSERT_EQ(split.size(), c.lines.size());
    for (qsizetype i = 0; i < split.size(); ++i)
        EXPECT_EQ(split.at(i), QStringView(c.text).sliced(c.lines.at(i).start, c.lines.at(i).length));
}

INSTANTIATE_TEST_SUITE_P(
    TextLines, TextLinesTest,
    ::testing::Values(LinesCase{"empty text is one line", QString(), {{0, 0, 0}}},
                      LinesCase{"no line end", u"abc"_s, {{0, 3, 0}}},
                      LinesCase{"line feeds", u"a\nbc\n"_s, {{0, 1, 1}, {2, 2, 1}, {5, 0, 0}}},
                      LinesCase{"CR LF is one line end", u"a\r\nb"_s, {{0, 1, 2}, {3, 1, 0}}},
                      LinesCase{"lone carriage returns", u"a\rb\r"_s, {{0, 1, 1}, {2, 1, 1}, {4, 0, 0}}},
                      LinesCase{"carriage return before CR LF", u"a\r\r\nb"_s, {{0, 1, 1}, {2, 0, 2}, {4, 1, 0}}},
                      LinesCase{"line feed before carriage return", u"a\n\rb"_s, {{0, 1, 1}, {2, 0, 1}, {3, 1, 0}}},
                      LinesCase{"paragraph separator", u"a\u2029b"_s, {{0, 1, 1}, {2, 1, 0}}},
                      LinesCase{
                          "other separators end no line", u"a\u2028b\vc\fd"_s + QChar(0x85) + u"e"_s, {{0, 9, 0}}}),
    CaseName());

TEST(TextLinesTest, LineEndLengthAtAPosition)
{
    const QString text = u"a\r\nb\rc\n"_s;
    EXPECT_EQ(TextLines::endLengthAt(text, 0), 0);
    EXPECT_EQ(TextLines::endLengthAt(text, 1), 2);
    // Position 2 is the second half of the CR LF at 1: the length counts forward from the position
    // and does not look back.
    EXPECT_EQ(TextLines::endLengthAt(text, 2), 1) << "a line feed on its own";
    EXPECT_EQ(TextLines::endLengthAt(text, 4), 1);
    EXPECT_EQ(TextLines::endLengthAt(text, 6), 1);
    // The text has 7 units, so 7 lies just past its end; like -1 below, it gives 0.
    EXPECT_EQ(TextLines::endLengthAt(text, 7), 0);
    EXPECT_EQ(TextLines::endLengthAt(text, -1), 0);
}
