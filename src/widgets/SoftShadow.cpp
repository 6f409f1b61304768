#include "widgets/SoftShadow.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace qel {
namespace {

// Three passes of a box blur of this radius come close to a Gaussian of the same deviation.
constexpr int kPasses = 3;

// One box-blur pass along a line of `count` values `stride` apart, with a running sum.
void blurLine(uchar *line, int count, int stride, int radius, std::vector<uchar> &scratch)
{
    scratch.assign(std::size_t(count), 0);
    const int width = 2 * radius + 1;
    int sum = 0;
    const auto at = [line, count, stride](int i) { return i < 0 || i >= count ? 0 : int(line[i * stride]); };
    for (int i = -radius; i <= radius; ++i)
        sum += at(i);
    for (int i = 0; i < count; ++i) {
        scratch[std::size_t(i)] = uchar(sum / width);
        sum += at(i + radius + 1) - at(i - radius);
    }
    for (int i = 0; i < count; ++i)
        line[i * stride] = scratch[std::size_t(i)];
}

// One axis of the stretched shadow: the lines before the middle one, the middle one, the lines
// after it; each from where it lies in the blurred image to where it lands.
struct Piece {
    int from;
    int length;
    int to;
    int landedLength;
};

std::array<Piece, 3> piecesAlong(int blurredLength, int addedLength)
{
    const int middle = blurredLength / 2;
    return {Piece{0, middle, 0, middle}, Piece{middle, 1, middle, addedLength + 1},
            Piece{middle + 1, blurredLength - middle - 1, middle + addedLength + 1, blurredLength - middle - 1}};
}

void blur(QImage &mask, int radius)
{
    std::vector<uchar> scratch;
    const auto stride = int(mask.bytesPerLine());
    for (int pass = 0; pass < kPasses; ++pass) {
        for (int y = 0; y < mask.height(); ++y)
            blurLine(mask.scanLine(y), mask.width(), 1, radius, scratch);
        for (int x = 0; x < mask.width(); ++x)
            blurLine(mask.bits() + x, mask.height(), stride, radius, scratch);
    }
}

} // namespace

void SoftShadow::paint(QPainter &painter, const QRect &shape)
{
    if (shape.isEmpty())
        return;
    const QSize blurred = blurredSize(shape.size());
    if (m_madeFor != blurred) {
        m_image = make(blurred);
        m_madeFor = blurred;
    }
    const QPoint origin = shape.topLeft() + m_look.offset - QPoint(spread(), spread());
    const auto columns = piecesAlong(m_image.width(), shape.width() - blurred.width());
    const auto rows = piecesAlong(m_image.height(), shape.height() - blurred.height());
    for (const Piece &row : rows) {
        for (const Piece &column : columns) {
            if (row.length == 0 || column.length == 0)
                continue;
            painter.drawImage(QRect(origin + QPoint(column.to, row.to), QSize(column.landedLength, row.landedLength)),
                              m_image, QRect(column.from, row.from, column.length, row.length));
        }
    }
}

int SoftShadow::spread() const
{
    return kPasses * (m_look.blurRadius / 2);
}

QSize SoftShadow::blurredSize(const QSize &shape) const
{
    // A line further than this from both ends of the shape sees only its straight sides through
    // the blur, the corners' rounding and antialiased pixel included.
    const int reach = int(std::ceil(m_look.cornerRadius)) + 1 + spread();
    const int enough = 2 * reach + 1;
    return {std::min(shape.width(), enough), std::min(shape.height(), enough)};
}

QImage SoftShadow::make(const QSize &shape) const
{
    const int margin = spread();
    QImage mask(shape + QSize(2 * margin, 2 * margin), QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(QPointF(margin, margin), shape), m_look.cornerRadius, m_look.cornerRadius);
    }
    if (m_look.blurRadius >= 2)
        blur(mask, m_look.blurRadius / 2);

    QImage shadow(mask.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb color = m_look.color.rgba();
    for (int y = 0; y < mask.height(); ++y) {
        const uchar *alpha = mask.constScanLine(y);
        auto *pixel = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < mask.width(); ++x)
            pixel[x] = qPremultiply(qRgba(qRed(color), qGreen(color), qBlue(color), qAlpha(color) * alpha[x] / 255));
    }
    return shadow;
}

} // namespace qel
