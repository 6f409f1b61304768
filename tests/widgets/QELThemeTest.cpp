/*
 * Pins down the values of the theme: its colours, its fonts, the style sheet text made from them,
 * and what apply() does to the application. The colours are checked one by one from a table, the
 * rest in single tests. apply() changes the one application object that the whole process shares
 * and nothing here restores it, so each test that needs the dark look calls apply() itself.
 */
#include "widgets/QELTheme.h"

#include "support/TestCases.h"
#include "support/ViewTestSupport.h"

#include <QApplication>
#include <QStyle>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Holds the function and not its result, so the theme is first asked for a colour when the test
// runs, not while the table is being set up. Components run from 0 to 1.
struct ColourCase {
    const char *name;
    QColor (*colour)();
    float red, green, blue, alpha;
};

class ThemeColourTest : public ::testing::TestWithParam<ColourCase>
{
};

constexpr float kWhite = 1.0f;

const ColourCase kColours[] = {
    {"bg", &QELTheme::bg, 0.055f, 0.056f, 0.062f, 1},
    {"bgElevated", &QELTheme::bgElevated, 0.085f, 0.088f, 0.096f, 1},
    {"sidebar", &QELTheme::sidebar, 0.07f, 0.072f, 0.08f, 1},
    {"panel", &QELTheme::panel, 0.095f, 0.098f, 0.108f, 1},
    {"border", &QELTheme::border, kWhite, kWhite, kWhite, 0.07f},
    {"borderStrong", &QELTheme::borderStrong, kWhite, kWhite, kWhite, 0.12f},
    {"text", &QELTheme::text, kWhite, kWhite, kWhite, 0.94f},
    {"muted", &QELTheme::muted, kWhite, kWhite, kWhite, 0.48f},
    {"faint", &QELTheme::faint, kWhite, kWhite, kWhite, 0.28f},
    {"accent", &QELTheme::accent, 0.42f, 0.74f, 0.98f, 1},
    {"accentDim", &QELTheme::accentDim, 0.42f, 0.74f, 0.98f, 0.14f},
    {"success", &QELTheme::success, 0.34f, 0.8f, 0.58f, 1},
    {"danger", &QELTheme::danger, 0.96f, 0.42f, 0.42f, 1},
    {"warning", &QELTheme::warning, 0.96f, 0.74f, 0.32f, 1},
    {"chatUser", &QELTheme::chatUser, 0.14f, 0.18f, 0.24f, 1},
    {"chatAI", &QELTheme::chatAI, 0.11f, 0.12f, 0.14f, 1},
    {"chatActivity", &QELTheme::chatActivity, kWhite, kWhite, kWhite, 0.03f},
    {"inputFill", &QELTheme::inputFill, 0.065f, 0.068f, 0.075f, 1},
};

} // namespace

TEST_P(ThemeColourTest, HasThePalettesValue)
{
    const ColourCase &c = GetParam();
    const QColor colour = c.colour();
    // The tolerance is finer than a step of 1/255: 0.056 rounded to eight bits would be 14/255,
    // about 0.0549, and would fail by 0.0011.
    EXPECT_NEAR(colour.redF(), c.red, 0.001);
    EXPECT_NEAR(colour.greenF(), c.green, 0.001);
    EXPECT_NEAR(colour.blueF(), c.blue, 0.001);
    EXPECT_NEAR(colour.alphaF(), c.alpha, 0.001);
}

INSTANTIATE_TEST_SUITE_P(QELTheme, ThemeColourTest, ::testing::ValuesIn(kColours), CaseName());

TEST(QELThemeTest, NamedFontsHaveTheirSizeWeightAndDesign)
{
    // pixelSize() answers -1 for a font sized in points, so these checks also require sizes set in
    // pixels.
    EXPECT_EQ(QELTheme::display().pixelSize(), 28);
    EXPECT_EQ(QELTheme::display().weight(), QFont::DemiBold);
    EXPECT_EQ(QELTheme::title().pixelSize(), 15);
    EXPECT_EQ(QELTheme::title().weight(), QFont::DemiBold);
    EXPECT_EQ(QELTheme::caption().pixelSize(), 11);
    EXPECT_EQ(QELTheme::caption().weight(), QFont::Medium);
    EXPECT_EQ(QELTheme::mono().pixelSize(), 11);
    EXPECT_EQ(QELTheme::mono().weight(), QFont::Normal);
    EXPECT_TRUE(looksMonospaced(QELTheme::mono()));
    EXPECT_FALSE(looksMonospaced(QELTheme::title()));
}

TEST(QELThemeTest, StyleSheetValuesCarryEveryComponent)
{
    // Each component, alpha included, is scaled to 255 and rounded: 0.07 gives 17.85, written as
    // 18, and the accent's 0.42 gives 107.1, written as 107.
    EXPECT_EQ(QELTheme::css(QELTheme::border()), u"rgba(255, 255, 255, 18)"_s);
    EXPECT_EQ(QELTheme::css(QELTheme::accent()), u"rgba(107, 189, 250, 255)"_s);
    const QString sheet = QELTheme::styleSheet();
    EXPECT_FALSE(sheet.contains(u'%')) << "an unfilled placeholder";
    EXPECT_TRUE(sheet.contains(QELTheme::css(QELTheme::accent())));
    EXPECT_TRUE(sheet.contains(QELTheme::css(QELTheme::muted())));
}

TEST(QELThemeTest, ApplyGivesTheApplicationTheDarkLook)
{
    QELTheme::apply(*qApp);
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(palette.color(QPalette::Window), QELTheme::bg());
    EXPECT_EQ(palette.color(QPalette::WindowText), QELTheme::text());
    EXPECT_EQ(palette.color(QPalette::Base), QELTheme::inputFill());
    EXPECT_EQ(palette.color(QPalette::Highlight), QELTheme::accent());
    EXPECT_EQ(qApp->styleSheet(), QELTheme::styleSheet());
}

TEST(QELThemeTest, ToolBarOverflowArrowsAreDrawnInTheTextColour)
{
    QELTheme::apply(*qApp);
    for (const auto arrow : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        const QImage image = QApplication::style()->standardIcon(arrow).pixmap(16).toImage();
        ASSERT_FALSE(image.isNull()) << arrow;
        bool drawn = false;
        // One matching pixel is enough, and both loops stop at it. Pixels at half opacity or less
        // are passed over, as the soft edges of the arrow may be. rgb() leaves alpha out, so the
        // text colour's own 0.94 does not affect the comparison.
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = image.pixelColor(x, y).alpha() > 128 && image.pixelColor(x, y).rgb() == QELTheme::text().rgb();
        EXPECT_TRUE(drawn) << arrow;
    }
}
