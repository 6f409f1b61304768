/*
 * Works out what a transcript line looks like and draws it with plain painter calls, without a
 * widget per part. The role gives a kind, and the kind gives the label and the colours; a leading
 * marker in the text becomes a header symbol and is cut from the shown text. Metrics ties
 * measuring to drawing: whoever lays out the body and paint must use the same margins, or text and
 * card no longer fit. spokenText puts the same header parts into words.
 */
#include "workspace/panels/ChatBubble.h"

#include "widgets/PlainTextBlock.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel::ChatBubble {
namespace {

constexpr qreal kRadius = 10;
constexpr int kPadding = 12;
// Serves both as the gap between header items and as the gap between header and body.
constexpr int kSpacing = 6;
// 12.5 points; pixel sizes are whole.
constexpr int kBodySize = 13;

// Scales the alpha the colour already has instead of replacing it: 0.5 with a factor of 0.5 gives
// 0.25.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

QFont labelFont()
{
    return QELTheme::font(10, QFont::DemiBold);
}

QFont liveFont()
{
    return QELTheme::font(9, QFont::Bold);
}

QFont agentFont()
{
    return QELTheme::font(9, QFont::Normal, QELTheme::Design::Monospaced);
}

QFont filesFont()
{
    return QELTheme::font(9, QFont::DemiBold);
}

// A user line never shows an agent, even if it carries one; notices and agent lines do when the
// name is not empty.
bool showsAgent(Kind kind, const ChatLine &line)
{
    return kind != Kind::User && !line.agent.isEmpty();
}

QString filesText(const ChatLine &line)
{
    return u"%1 files"_s.arg(line.filesChanged);
}

// Draws one header text from x, centred in the header row; returns where the next one starts.
int drawHeaderText(QPainter &painter, int x, const QRect &row, const QString &text, const QFont &font,
                   const QColor &color, int maxWidth)
{
    const QFontMetrics metrics(font);
    // The room left can be negative on a narrow card, hence the floor of zero.
    const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max(0, maxWidth));
    const int width = metrics.horizontalAdvance(shown);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(x, row.top(), width, row.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     shown);
    return x + width + kSpacing;
}

// The text to match includes the space after the emoji, so an emoji followed directly by a word is
// no marker and stays in the text.
struct Marker {
    QStringView text;
    const char16_t *symbol;
};
constexpr Marker kMarkers[] = {{u"🔧 ", u"wrench.and.screwdriver"}};
constexpr int kSymbolSize = 10;

// The result points into the constant table, so it stays valid and must not be deleted; null means
// that no marker leads the text.
const Marker *markerOf(const QString &text)
{
    for (const Marker &marker : kMarkers) {
        if (text.startsWith(marker.text))
            return &marker;
    }
    return nullptr;
}

} // namespace

QString symbol(const ChatLine &line)
{
    const Marker *marker = markerOf(line.text);
    return marker ? QString::fromUtf16(marker->symbol) : QString();
}

QString shownText(const ChatLine &line)
{
    const Marker *marker = markerOf(line.text);
    // Sizes count UTF-16 units: the wrench takes two and the space one, so three are cut and "🔧
    // Fixing" becomes "Fixing".
    return marker ? line.text.mid(marker->text.size()) : line.text;
}

Kind kind(const QString &role)
{
    if (role == ChatLine::userRole)
        return Kind::User;
    if (role == ChatLine::activityRole || role == ChatLine::systemRole)
        return Kind::Notice;
    // Any role not matched above, an unknown one included, is treated as an agent's.
    return Kind::Agent;
}

QString label(Kind kind)
{
    switch (kind) {
    case Kind::User:
        return u"You"_s;
    case Kind::Notice:
        return u"System"_s;
    case Kind::Agent:
        break;
    }
    return u"Qel"_s;
}

Look look(Kind kind)
{
    switch (kind) {
    case Kind::User:
        return {QELTheme::muted(), QELTheme::chatUser(), withAlpha(QELTheme::accent(), 0.25),
                withAlpha(QELTheme::text(), 0.95)};
    case Kind::Notice:
        return {QELTheme::accent(), QELTheme::chatActivity(), QELTheme::border(), withAlpha(QELTheme::text(), 0.7)};
    case Kind::Agent:
        break;
    }
    return {QELTheme::accent(), QELTheme::chatAI(), QELTheme::border(), withAlpha(QELTheme::text(), 0.95)};
}

Metrics::Metrics() : body(QELTheme::font(kBodySize))
{
    // The tallest of the four header fonts sets the height, so it is the same for each line
    // whether or not it has a badge, an agent or files.
    for (const QFont &font : {labelFont(), liveFont(), agentFont(), filesFont()})
        header = std::max(header, ThemedLabel::lineHeight(font));
}

// With a header 14 high the body starts 12 + 14 + 6 = 32 below the card's top, and it is 24
// narrower than the card.
QMargins Metrics::bodyMargins() const
{
    return QMargins(kPadding, kPadding + header + kSpacing, kPadding, kPadding);
}

// A streaming agent line with agent "planner" and 3 files reads "Qel, live, planner, 3 files: "
// and then the text without its marker.
QString spokenText(const ChatLine &line)
{
    const Kind lineKind = kind(line.role);
    QStringList header{label(lineKind)};
    if (line.isStreaming)
        header.append(u"live"_s);
    if (showsAgent(lineKind, line))
        header.append(line.agent);
    if (line.filesChanged > 0)
        header.append(filesText(line));
    return header.join(u", "_s) + u": "_s + shownText(line);
}

void paint(QPainter &painter, const Metrics &metrics, const QRect &card, const ChatLine &line,
           const PlainTextBlock *body)
{
    const Kind lineKind = kind(line.role);
    const Look colours = look(lineKind);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(card);
    QPainterPath face;
    face.addRoundedRect(outer, kRadius, kRadius);
    QPainterPath outline = face;
    outline.addRoundedRect(outer.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    // With the odd-even rule the inner shape cuts a hole into the outer one, which leaves a ring
    // one unit wide. It is filled over the background, so a translucent border blends with the
    // card's own colour.
    outline.setFillRule(Qt::OddEvenFill);
    painter.fillPath(face, colours.background);
    painter.fillPath(outline, colours.border);

    const QRect header(card.left() + kPadding, card.top() + kPadding, card.width() - 2 * kPadding, metrics.header);
    // QRect::right() is the last column inside, so one more gives the outer edge. The file count
    // is placed first, from the right, and the rest must end before it: on a card 300 wide at x 0
    // the edge is 288, a count 40 wide starts at 248, and the others may reach 242.
    int right = header.right() + 1;
    if (line.filesChanged > 0) {
        const QString files = filesText(line);
        const int width = QFontMetrics(filesFont()).horizontalAdvance(files);
        right -= width;
        drawHeaderText(painter, right, header, files, filesFont(), QELTheme::success(), width);
        right -= kSpacing;
    }
    int x = header.left();
    if (const QString marker = symbol(line); !marker.isEmpty()) {
        const QPixmap icon =
            SymbolIcon::pixmap(marker, kSymbolSize, colours.labelColor, painter.device()->devicePixelRatioF());
        painter.drawPixmap(QPointF(x, header.top() + (header.height() - kSymbolSize) / 2.0), icon);
        x += kSymbolSize + kSpacing;
    }
    x = drawHeaderText(painter, x, header, label(lineKind), labelFont(), colours.labelColor, right - x);
    if (line.isStreaming)
        x = drawHeaderText(painter, x, header, u"live"_s, liveFont(), QELTheme::warning(), right - x);
    if (showsAgent(lineKind, line))
        drawHeaderText(painter, x, header, line.agent, agentFont(), QELTheme::faint(), right - x);

    if (body) {
        const QRect bodyArea = card.marginsRemoved(metrics.bodyMargins());
        // The body draws from its own origin, so the painter is moved there; the restore below
        // undoes this for the caller.
        painter.translate(bodyArea.topLeft());
        body->draw(painter, colours.body);
    }
    painter.restore();
}

void paintFocus(QPainter &painter, const QRect &card)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QELTheme::accent(), 1));
    painter.setBrush(Qt::NoBrush);
    // A pen of width 1 is centred on its path, so an inset of half a unit keeps the whole stroke
    // within the card.
    painter.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.restore();
}

} // namespace qel::ChatBubble
