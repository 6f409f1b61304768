#include "widgets/SoftShadow.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace qel;

namespace {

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
    const QRect shape(80, 80, 140, 100);
    const QImage canvas = shadowOf(shape, kLook);
    // Inside, the full colour; beyond the blur the canvas stays untouched.
    EXPECT_EQ(qAlpha(canvas.pixel(150, 140)), 90);
    EXPECT_EQ(qAlpha(canvas.pixel(5, 5)), 0);
    EXPECT_EQ(qAlpha(canvas.pixel(150, 295)), 0);
    // The offset moves it down: more shade below the shape than above, and it fades with distance.
    const int below = qAlpha(canvas.pixel(150, shape.bottom() + 10));
    const int above = qAlpha(canvas.pixel(150, shape.top() - 10));
    EXPECT_GT(below, above);
    EXPECT_GT(below, qAlpha(canvas.pixel(150, shape.bottom() + 30)));
    EXPECT_GT(above, 0);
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
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    shadow.paint(painter, QRect(80, 80, 140, 100));
    EXPECT_EQ(qAlpha(canvas.pixel(150, 140)), 90);
}

} // namespace
