/*
 * Paints soft shadows into transparent images and reads back their alpha. The first test checks
 * the general look at a few chosen points. The second compares each pixel with a slow reference,
 * blurredWhole, which blurs the entire shape at once, so any shortcut taken for large shapes must
 * be exact, down to integer rounding. The last one paints two sizes with the same SoftShadow
 * object, to show that nothing from the first size lingers.
 */
#include "widgets/SoftShadow.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

using namespace qel;

namespace {

// The canvas starts transparent and the shape itself is never drawn, so the alpha of a pixel is
// the shadow's alone.
QImage shadowOf(const QRect &shape, const SoftShadow::Look &look)
{
    QImage canvas(300, 300, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    SoftShadow shadow(look);
    QPainter painter(&canvas);
    shadow.paint(painter, shape);
    return canvas;
}

const SoftShadow::Look kLook{
    .color = QColor(0, 0, 0, 90), .blurRadius = 28, .offset = QPoint(0, 12), .cornerRadius = 16};

TEST(SoftShadowTest, ShadesUnderTheShapeFadingOutwardsAndLeavesFarPixelsClear)
{
    // The offset moves the shadow's mask to rows 92 to 191, and three blurs of radius 14 reach 42
    // pixels. Point (150, 140) is at least 48 from any edge of the mask, so it keeps the full
    // alpha of 90. The shade ends at column 38 and row 233, well short of the far points.
    const QRect shape(80, 80, 140, 100);
    const QImage canvas = shadowOf(shape, kLook);
    // Inside, the full colour; beyond the blur the canvas stays untouched.
    EXPECT_EQ(qAlpha(canvas.pixel(150, 140)), 90);
    EXPECT_EQ(qAlpha(canvas.pixel(5, 5)), 0);
    EXPECT_EQ(qAlpha(canvas.pixel(150, 295)), 0);
    // The offset moves it down: more shade below the shape than above, and it fades with distance.
    const int below = qAlpha(canvas.pixel(150, shape.bottom() + 10));
    // Ten pixels below the shape is row 189, still inside the moved mask, while ten above is row
    // 70, already 22 outside it.
    const int above = qAlpha(canvas.pixel(150, shape.top() - 10));
    EXPECT_GT(below, above);
    EXPECT_GT(below, qAlpha(canvas.pixel(150, shape.bottom() + 30)));
    EXPECT_GT(above, 0);
}

// The shadow as three box blurs of the whole shape's mask, blurred in one piece: what a shadow
// painted for a large shape must still look like, pixel for pixel.
QImage blurredWhole(const QRect &shape, const SoftShadow::Look &look, const QSize &canvasSize)
{
    const int radius = look.blurRadius / 2;
    // Each pass spreads the mask by one radius, so three passes need three radii of room: 3 * 14 =
    // 42 for the look used here.
    const int margin = 3 * radius;
    const int width = shape.width() + 2 * margin;
    const int height = shape.height() + 2 * margin;
    QImage mask(width, height, QImage::Format_Alpha8);
    // A new QImage holds uninitialised memory, so it must be cleared before only the shape is
    // drawn on it.
    mask.fill(0);
    {
        // The inner scope ends the painter before the mask's pixels are read.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(margin, margin, shape.width(), shape.height()), look.cornerRadius,
                                look.cornerRadius);
    }
    std::vector<int> alpha(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            alpha[std::size_t(y) * width + x] = mask.constScanLine(y)[x];
    const auto boxBlur = [&](bool alongRows) {
        // A pass reads from a copy, since sums over values already blurred in the same pass would
        // smear the shadow to one side.
        const std::vector<int> source = alpha;
        const auto at = [&](int x, int y) {
            // Pixels outside the mask count as zero, yet the sum is still divided by the full
            // window.
            return x < 0 || y < 0 || x >= width || y >= height ? 0 : source[std::size_t(y) * width + x];
        };
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                int sum = 0;
                for (int d = -radius; d <= radius; ++d)
                    sum += alongRows ? at(x + d, y) : at(x, y + d);
                // The division truncates after each pass, so the order of the passes is part of
                // the result. A window of 29 pixels at 255 gives 255 again, which is why the
                // middle keeps its full strength.
                alpha[std::size_t(y) * width + x] = sum / (2 * radius + 1);
            }
        }
    };
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(true);
        boxBlur(false);
    }
    QImage canvas(canvasSize, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    // For the first shape this is (60, 50) + (0, 12) - (42, 42) = (18, 20). The blurred image is
    // 324 by 254 and ends at (342, 274), inside the 380 by 330 canvas.
    const QPoint origin = shape.topLeft() + look.offset - QPoint(margin, margin);
    const QRgb colour = look.color.rgba();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int a = alpha[std::size_t(y) * width + x];
            // setPixel stores the value as it is, so it must be premultiplied to suit the canvas
            // format. Half coverage gives 90 * 128 / 255 = 45.
            canvas.setPixel(origin + QPoint(x, y),
                            qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour), qAlpha(colour) * a / 255)));
        }
    }
    return canvas;
}

TEST(SoftShadowTest, ALargeShapesShadowHasThePixelsOfOneBlurredWhole)
{
    // Wider and taller than its corners need, so its middle is stretched; and a card-sized one.
    for (const QRect &shape : {QRect(60, 50, 240, 170), QRect(50, 50, 436, 380)}) {
        SCOPED_TRACE(shape.width());
        const QSize canvasSize = shape.size() + QSize(140, 160);
        QImage painted(canvasSize, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        {
            SoftShadow shadow(kLook);
            QPainter painter(&painted);
            shadow.paint(painter, shape);
        }
        const QImage expected = blurredWhole(shape, kLook, canvasSize);
        // Counting the differences yields one number per shape instead of a failure for each
        // pixel.
        int differing = 0;
        for (int y = 0; y < canvasSize.height(); ++y)
            for (int x = 0; x < canvasSize.width(); ++x)
                differing += painted.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

TEST(SoftShadowTest, FollowsTheShapesNewSize)
{
    QImage canvas(300, 300, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    SoftShadow shadow(kLook);
    {
        QPainter painter(&canvas);
        shadow.paint(painter, QRect(80, 80, 40, 40));
    }
    // Clears the first shadow, so the alpha checked below comes from the second paint alone.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    shadow.paint(painter, QRect(80, 80, 140, 100));
    EXPECT_EQ(qAlpha(canvas.pixel(150, 140)), 90);
}

} // namespace
