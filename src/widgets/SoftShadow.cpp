#include "widgets/SoftShadow.h"

#include <QPainter>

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
    if (m_madeFor != shape.size()) {
        m_image = make(shape.size());
        m_madeFor = shape.size();
    }
    painter.drawImage(shape.topLeft() + m_look.offset - QPoint(spread(), spread()), m_image);
}

int SoftShadow::spread() const
{
    return kPasses * (m_look.blurRadius / 2);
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
