/*
 * Checks that symbol names turn into pixmaps of the right size, drawn in one tint. drawnIn is the
 * common judge: it walks the pixels, rejects the first one that is off the colour and also rejects
 * an empty image. The parameterised suite runs the whole symbol list at two device pixel ratios.
 * The theme test switches the process to an installed icon theme, draws the same symbol again and
 * then puts the old settings back, as they are global to the application.
 */
#include "widgets/SymbolIcon.h"

#include "support/ViewTestSupport.h"

#include <QDir>
#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Symbols the program's views name, plus one nobody maps.
const QStringList kSymbols{u"arrow.clockwise"_s,
                           u"arrow.down.right.and.arrow.up.left"_s,
                           u"arrow.right"_s,
                           u"arrow.triangle.2.circlepath"_s,
                           u"arrow.triangle.branch"_s,
                           u"arrow.up"_s,
                           u"arrow.up.left.and.arrow.down.right"_s,
                           u"bubble.left.and.bubble.right.fill"_s,
                           u"camera"_s,
                           u"circle"_s,
                           u"checkmark"_s,
                           u"checkmark.circle.fill"_s,
                           u"checkmark.seal.fill"_s,
                           u"checkmark.shield.fill"_s,
                           u"chevron.down"_s,
                           u"chevron.left"_s,
                           u"chevron.left.forwardslash.chevron.right"_s,
                           u"chevron.right"_s,
                           u"chevron.up"_s,
                           u"circle"_s,
                           u"clock.arrow.circlepath"_s,
                           u"cloud"_s,
                           u"cloud.fill"_s,
                           u"cpu"_s,
                           u"curlybraces"_s,
                           u"curlybraces.square"_s,
                           u"doc.badge.plus"_s,
                           u"doc.richtext"_s,
                           u"doc.text"_s,
                           u"envelope"_s,
                           u"exclamationmark.triangle.fill"_s,
                           u"folder"_s,
                           u"folder.badge.plus"_s,
                           u"folder.fill"_s,
                           u"globe"_s,
                           u"hammer.fill"_s,
                           u"internaldrive"_s,
                           u"iphone"_s,
                           u"laptopcomputer"_s,
                           u"ladybug"_s,
                           u"list.bullet.rectangle"_s,
                           u"map"_s,
                           u"minus"_s,
                           u"minus.circle"_s,
                           u"person.crop.circle"_s,
                           u"play.fill"_s,
                           u"rectangle.bottomthird.inset.filled"_s,
                           u"rectangle.dashed"_s,
                           u"rectangle.portrait.and.arrow.right"_s,
                           u"safari"_s,
                           u"sidebar.left"_s,
                           u"sparkles"_s,
                           u"square.and.arrow.down"_s,
                           u"square.grid.2x2"_s,
                           u"square.stack.3d.up.fill"_s,
                           u"stop.fill"_s,
                           u"terminal"_s,
                           u"text.bubble"_s,
                           u"wrench.and.screwdriver"_s,
                           u"wrench.and.screwdriver.fill"_s,
                           u"xmark"_s,
                           u"xmark.circle.fill"_s,
                           u"no.such.symbol"_s};

// Whether the image draws something, and only in the colour's hue.
::testing::AssertionResult drawnIn(const QImage &image, const QColor &colour)
{
    // Counts the pixels that were judged, because an empty image has no wrong pixel and would
    // otherwise pass.
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Faint edge pixels are skipped. With colour stored multiplied by alpha, little of it
            // survives at low alpha: at alpha 3 a channel has only four possible values, so the
            // recovered hue can be far off.
            if (pixel.alpha() < 96)
                continue;
            ++covered;
            // The first wrong pixel ends the walk and is reported with its position, which points
            // to the part of the symbol that was drawn in another colour.
            if (!near(pixel, colour))
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << ": " << near(pixel, colour).message();
        }
    }
    if (covered == 0)
        return ::testing::AssertionFailure() << "nothing drawn";
    return ::testing::AssertionSuccess();
}

// The parameter is the device pixel ratio.
class SymbolIconTest : public ::testing::TestWithParam<qreal>
{
};

} // namespace

TEST_P(SymbolIconTest, EverySymbolIsDrawnAtItsSizeInOneColour)
{
    const qreal ratio = GetParam();
    // The symbol's name goes with the size and colour failures. These are expectations rather than
    // assertions, so one bad symbol doesn't hide those after it.
    for (const QString &symbol : kSymbols) {
        const QPixmap pixmap = SymbolIcon::pixmap(symbol, 22, QELTheme::accent(), ratio);
        // QPixmap's size is in device pixels: 22 at ratio 2 must give 44 by 44. The ratio stored
        // in the pixmap is what makes it show at 22 again, so both have to be right.
        EXPECT_EQ(pixmap.size(), QSize(22, 22) * ratio) << symbol.toStdString();
        EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), ratio);
        // This holds for the unmapped name at the end of the list too, so an unknown symbol must
        // still leave something visible in the tint.
        EXPECT_TRUE(drawnIn(pixmap.toImage(), QELTheme::accent())) << symbol.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(SymbolIcon, SymbolIconTest, ::testing::Values(1.0, 2.0));

TEST(SymbolIconThemeTest, PrefersTheIconThemesStandInAndStillTintsIt)
{
    // The test needs real theme files, so it is skipped on a machine that lacks them.
    if (!QDir(u"/usr/share/icons/Adwaita"_s).exists())
        GTEST_SKIP() << "no Adwaita icon theme here";
    // The comparison picture has to be made before the theme is switched.
    const QPixmap drawn = SymbolIcon::pixmap(u"play.fill"_s, 22, QELTheme::success());

    // Both settings belong to the whole process, so they are saved here and restored before the
    // checks. No statement in between can leave the test early, or later tests would run under the
    // changed theme.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({u"/usr/share/icons"_s});
    QIcon::setThemeName(u"Adwaita"_s);
    const QPixmap themed = SymbolIcon::pixmap(u"play.fill"_s, 22, QELTheme::success());
    QIcon::setThemeName(themeName);
    QIcon::setThemeSearchPaths(searchPaths);

    EXPECT_TRUE(drawnIn(themed.toImage(), QELTheme::success()));
    // Equal pictures would mean that the theme was ignored, or that a pixmap kept from the first
    // call was returned after the switch.
    EXPECT_NE(themed.toImage(), drawn.toImage());
    // The lookup by name is checked separately, since the pixels alone don't tell which theme icon
    // was used.
    EXPECT_EQ(SymbolIcon::themeNames(u"play.fill"_s), QStringList{u"media-playback-start"_s});
}
