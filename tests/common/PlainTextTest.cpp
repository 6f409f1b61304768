/*
 * Checks that PlainText keeps Qt from reading markup or shortcut marks into a text. A tooltip must
 * be recognised as rich text and render back to the original, and an action text has its
 * ampersands doubled.
 */
#include "common/PlainText.h"

#include "support/TestCases.h"

#include <QTextDocument>

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

struct ToolTipCase {
    std::string name;
    QString text;
};

class PlainToolTipTest : public ::testing::TestWithParam<ToolTipCase>
{
};

TEST_P(PlainToolTipTest, ShowsTheTextExactlyAsWritten)
{
    const QString tip = PlainText::toolTip(GetParam().text);
    ASSERT_TRUE(Qt::mightBeRichText(tip)) << "read as rich text, so nothing in it is taken as markup";
    QTextDocument shown;
    shown.setHtml(tip);
    // If HTML collapsed the white space, the line break and double spaces of lines_and_spaces
    // would be missing here.
    EXPECT_EQ(shown.toPlainText(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Texts, PlainToolTipTest,
                         ::testing::Values(ToolTipCase{"tags", u"<b>bold</b> <img src=x>"_s},
                                           ToolTipCase{"entities", u"a &amp; b &lt;c&gt;"_s},
                                           ToolTipCase{"lines_and_spaces", u"first line\n  second  line"_s},
                                           ToolTipCase{"plain_words", u"lib/main.dart"_s}),
                         CaseName());

TEST(PlainTextTest, AnEmptyTextGivesNoTooltip)
{
    EXPECT_EQ(PlainText::toolTip(QString()), QString());
}

TEST(PlainTextTest, AnActionTextShowsEveryAmpersand)
{
    // Qt takes a single ampersand in an action text as the shortcut mark and a doubled one as the
    // character, so the two in "&&" become four.
    EXPECT_EQ(PlainText::actionText(u"Ann & Bob's && phone"_s), u"Ann && Bob's &&&& phone"_s);
    EXPECT_EQ(PlainText::actionText(u"Pixel 7"_s), u"Pixel 7"_s);
}

} // namespace
