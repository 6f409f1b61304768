/*
 * Turns a symbol name into an icon of one colour. The name is first looked up in a table of
 * desktop theme icon names; when the theme has none of them, the symbol is drawn with painter
 * strokes on a transparent square. Either way only the shape's coverage is kept and filled with
 * the requested colour, so themed and drawn symbols match. The icon holds this at two pixel
 * densities. The colour is baked into the pixels, so another colour needs a new icon.
 */
#include "widgets/SymbolIcon.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel::SymbolIcon {
namespace {

// Maps a symbol name to theme icon names in order of preference. Symbols without an entry, such as
// "ellipsis" or the chevrons, are drawn by drawSymbol under any theme.
const QHash<QString, QStringList> &themeTable()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const QHash<QString, QStringList> table{
        {u"arrow.clockwise"_s, {u"view-refresh"_s}},
        {u"arrow.triangle.2.circlepath"_s, {u"emblem-synchronizing"_s, u"view-refresh"_s}},
        {u"arrow.down.right.and.arrow.up.left"_s, {u"view-restore"_s}},
        {u"arrow.up.left.and.arrow.down.right"_s, {u"view-fullscreen"_s}},
        {u"arrow.right"_s, {u"go-next"_s}},
        {u"arrow.up"_s, {u"go-up"_s}},
        {u"bubble.left.and.bubble.right"_s, {u"chat-message-new"_s}},
        {u"bubble.left.and.bubble.right.fill"_s, {u"chat-message-new"_s}},
        {u"text.bubble"_s, {u"chat-message-new"_s}},
        {u"camera"_s, {u"camera-photo"_s}},
        {u"checkmark"_s, {u"object-select"_s}},
        {u"checkmark.circle.fill"_s, {u"emblem-ok"_s, u"emblem-default"_s}},
        {u"checkmark.seal"_s, {u"emblem-default"_s}},
        {u"checkmark.seal.fill"_s, {u"emblem-default"_s}},
        {u"checkmark.shield.fill"_s, {u"security-high"_s}},
        {u"clock.arrow.circlepath"_s, {u"document-open-recent"_s}},
        {u"cloud"_s, {u"weather-overcast"_s}},
        {u"cloud.fill"_s, {u"weather-overcast"_s}},
        {u"cpu"_s, {u"cpu"_s}},
        {u"doc.badge.plus"_s, {u"document-new"_s}},
        {u"doc.text"_s, {u"text-x-generic"_s}},
        {u"envelope"_s, {u"mail-unread"_s, u"mail-message-new"_s}},
        {u"exclamationmark.triangle"_s, {u"dialog-warning"_s}},
        {u"exclamationmark.triangle.fill"_s, {u"dialog-warning"_s}},
        {u"folder"_s, {u"folder"_s}},
        {u"folder.badge.plus"_s, {u"folder-new"_s}},
        {u"globe"_s, {u"web-browser"_s}},
        {u"hammer"_s, {u"applications-engineering"_s}},
        {u"hammer.fill"_s, {u"applications-engineering"_s}},
        {u"wrench.and.screwdriver"_s, {u"preferences-system"_s}},
        {u"wrench.and.screwdriver.fill"_s, {u"preferences-system"_s}},
        {u"laptopcomputer"_s, {u"computer"_s}},
        {u"internaldrive"_s, {u"drive-harddisk"_s}},
        {u"iphone"_s, {u"phone-apple-iphone"_s, u"phone"_s}},
        {u"list.bullet.rectangle"_s, {u"view-list-bullet"_s}},
        {u"map"_s, {u"find-location"_s}},
        {u"minus"_s, {u"list-remove"_s}},
        {u"person.crop.circle"_s, {u"avatar-default"_s, u"user-identity"_s}},
        {u"play.fill"_s, {u"media-playback-start"_s}},
        {u"stop.fill"_s, {u"media-playback-stop"_s}},
        {u"rectangle.dashed"_s, {u"edit-select"_s}},
        {u"rectangle.portrait.and.arrow.right"_s, {u"system-log-out"_s}},
        {u"safari"_s, {u"web-browser"_s}},
        {u"sidebar.left"_s, {u"sidebar-show"_s}},
        {u"square.and.arrow.down"_s, {u"document-save"_s}},
        {u"square.grid.2x2"_s, {u"view-grid"_s, u"view-app-grid"_s}},
        {u"square.grid.2x2.fill"_s, {u"view-grid"_s, u"view-app-grid"_s}},
        {u"square.stack.3d.up.fill"_s, {u"emblem-documents"_s}},
        {u"terminal"_s, {u"utilities-terminal"_s}},
        {u"xmark"_s, {u"window-close"_s}},
    };
    return table;
}

// A square of size logical pixels: size 16 at ratio 2 holds 32 by 32 device pixels, while a
// painter on it still works in units from 0 to 16.
QPixmap transparentPixmap(int size, qreal devicePixelRatio)
{
    QPixmap result(QSize(size, size) * devicePixelRatio);
    result.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined, so it has to be cleared; the transparent fill also
    // gives it the alpha channel that tinting relies on.
    result.fill(Qt::transparent);
    return result;
}

// Returns the first theme icon found for the symbol, or a null pixmap when the symbol has no table
// entry or the theme has none of its names. pixmap() takes null as the sign to draw the symbol
// itself.
QPixmap fromTheme(const QString &symbol, int size, qreal devicePixelRatio)
{
    for (const QString &name : themeNames(symbol)) {
        // Both forms of one name are tried before the next name. For "envelope" the order is
        // mail-unread-symbolic, mail-unread, mail-message-new-symbolic, mail-message-new. The
        // symbolic form goes first because it is made as a one-colour shape, which survives
        // tinting best.
        for (const QString &candidate : {QString(name + u"-symbolic"_s), name}) {
            const QIcon themed = QIcon::fromTheme(candidate);
            if (themed.isNull())
                continue;
            // Themes may offer a smaller size only: centre it on the size asked for.
            const QPixmap found = themed.pixmap(QSize(size, size), devicePixelRatio);
            QPixmap result = transparentPixmap(size, devicePixelRatio);
            QPainter painter(&result);
            // The size is taken in logical pixels, the unit the painter uses: an icon 16 wide in a
            // square of 24 starts at (24 - 16) / 2 = 4 at either ratio.
            const QSizeF foundSize = found.deviceIndependentSize();
            painter.drawPixmap(QPointF((size - foundSize.width()) / 2, (size - foundSize.height()) / 2), found);
            return result;
        }
    }
    return {};
}

// A pair of curly braces filling the box.
void drawBraces(QPainter &painter, const QRectF &box)
{
    // Takes fractions of the box, with width and height scaled separately, so the braces fill a
    // box that is not square as well.
    const auto at = [&box](qreal x, qreal y) {
        return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
    };
    for (const bool left : {true, false}) {
        // The right brace mirrors the left one.
        const auto side = [&](qreal x, qreal y) { return at(left ? x : 1 - x, y); };
        QPainterPath brace;
        // Runs from the top end down to the point at mid-height and on to the bottom end in one
        // path, so the joins are stroked as corners and not as loose ends. The left brace's stem
        // lies at 0.2 of the width, the right one's at 1 - 0.2 = 0.8.
        brace.moveTo(side(0.36, 0));
        brace.quadTo(side(0.2, 0), side(0.2, 0.16));
        brace.lineTo(side(0.2, 0.38));
        brace.quadTo(side(0.2, 0.5), side(0.04, 0.5));
        brace.quadTo(side(0.2, 0.5), side(0.2, 0.62));
        brace.lineTo(side(0.2, 0.84));
        brace.quadTo(side(0.2, 1), side(0.36, 1));
        painter.drawPath(brace);
    }
}

// The few symbols drawn here; anything else gets a plain rounded square.
void drawSymbol(QPainter &painter, const QString &symbol, const QRectF &box)
{
    // One unit serves both axes, so the box has to be square. In a box of 24, at(0.5, 0.2) is the
    // point (12, 4.8).
    const qreal unit = box.width();
    const QPointF c = box.center();
    const auto at = [&](qreal x, qreal y) { return QPointF(box.left() + x * unit, box.top() + y * unit); };
    const auto rect = [&](qreal x, qreal y, qreal w, qreal h) { return QRectF(at(x, y), QSizeF(w * unit, h * unit)); };

    if (symbol == "cpu"_L1) {
        painter.drawRoundedRect(rect(0.22, 0.22, 0.56, 0.56), unit * 0.08, unit * 0.08);
        painter.drawRect(rect(0.38, 0.38, 0.24, 0.24));
        // Three pins on each of the four sides, running from the outer margin at 0.08 to the edge
        // of the case at 0.22, and from 0.78 to 0.92 opposite.
        for (const qreal p : {0.36, 0.5, 0.64}) {
            painter.drawLine(at(p, 0.08), at(p, 0.22));
            painter.drawLine(at(p, 0.78), at(p, 0.92));
            painter.drawLine(at(0.08, p), at(0.22, p));
            painter.drawLine(at(0.78, p), at(0.92, p));
        }
    } else if (symbol == "checkmark"_L1) {
        painter.drawPolyline(QPolygonF{at(0.2, 0.52), at(0.42, 0.74), at(0.8, 0.28)});
    } else if (symbol == "xmark"_L1) {
        painter.drawLine(at(0.25, 0.25), at(0.75, 0.75));
        painter.drawLine(at(0.75, 0.25), at(0.25, 0.75));
    } else if (symbol == "ellipsis"_L1) {
        painter.setBrush(painter.pen().color());
        for (const qreal x : {0.2, 0.5, 0.8})
            painter.drawEllipse(at(x, 0.5), unit * 0.07, unit * 0.07);
    } else if (symbol == "minus"_L1) {
        painter.drawLine(at(0.2, 0.5), at(0.8, 0.5));
    } else if (symbol == "chevron.left"_L1) {
        painter.drawPolyline(QPolygonF{at(0.62, 0.2), at(0.34, 0.5), at(0.62, 0.8)});
    } else if (symbol == "chevron.down"_L1) {
        painter.drawPolyline(QPolygonF{at(0.2, 0.36), at(0.5, 0.66), at(0.8, 0.36)});
    } else if (symbol == "chevron.up"_L1) {
        painter.drawPolyline(QPolygonF{at(0.2, 0.64), at(0.5, 0.34), at(0.8, 0.64)});
    } else if (symbol == "chevron.right"_L1) {
        painter.drawPolyline(QPolygonF{at(0.38, 0.2), at(0.66, 0.5), at(0.38, 0.8)});
    } else if (symbol == "chevron.left.forwardslash.chevron.right"_L1) {
        painter.drawPolyline(QPolygonF{at(0.3, 0.28), at(0.08, 0.5), at(0.3, 0.72)});
        painter.drawPolyline(QPolygonF{at(0.7, 0.28), at(0.92, 0.5), at(0.7, 0.72)});
        painter.drawLine(at(0.58, 0.18), at(0.42, 0.82));
    } else if (symbol == "curlybraces"_L1) {
        drawBraces(painter, rect(0.12, 0.12, 0.76, 0.76));
    } else if (symbol == "curlybraces.square"_L1) {
        painter.drawRoundedRect(rect(0.08, 0.08, 0.84, 0.84), unit * 0.14, unit * 0.14);
        drawBraces(painter, rect(0.26, 0.26, 0.48, 0.48));
    } else if (symbol == "arrow.triangle.branch"_L1) {
        painter.drawLine(at(0.5, 0.9), at(0.5, 0.56));
        // Both arms start at the top of the stem, and the right arm and its head mirror the left
        // ones about x = 0.5: 0.24 becomes 0.76 and 0.14 becomes 0.86.
        painter.drawLine(at(0.5, 0.56), at(0.24, 0.2));
        painter.drawLine(at(0.5, 0.56), at(0.76, 0.2));
        painter.setBrush(painter.pen().color());
        painter.drawPolygon(QPolygonF{at(0.14, 0.1), at(0.36, 0.14), at(0.2, 0.3)});
        painter.drawPolygon(QPolygonF{at(0.86, 0.1), at(0.64, 0.14), at(0.8, 0.3)});
    } else if (symbol == "arrow.up"_L1) {
        painter.drawLine(at(0.5, 0.82), at(0.5, 0.2));
        painter.drawPolyline(QPolygonF{at(0.24, 0.44), at(0.5, 0.18), at(0.76, 0.44)});
    } else if (symbol == "arrow.right"_L1) {
        painter.drawLine(at(0.18, 0.5), at(0.8, 0.5));
        painter.drawPolyline(QPolygonF{at(0.56, 0.24), at(0.82, 0.5), at(0.56, 0.76)});
    } else if (symbol == "arrow.clockwise"_L1) {
        // Starts at 80 degrees and, with a negative span, runs clockwise for 300 degrees, ending
        // at 140 degrees. That leaves a gap of 60 degrees at the top left.
        painter.drawArc(rect(0.2, 0.2, 0.6, 0.6), 80 * 16, -300 * 16);
        painter.drawPolyline(QPolygonF{at(0.42, 0.1), at(0.56, 0.21), at(0.44, 0.34)});
    } else if (symbol == "play.fill"_L1) {
        painter.setBrush(painter.pen().color());
        painter.drawPolygon(QPolygonF{at(0.3, 0.18), at(0.82, 0.5), at(0.3, 0.82)});
    } else if (symbol == "stop.fill"_L1) {
        painter.setBrush(painter.pen().color());
        painter.drawRoundedRect(rect(0.24, 0.24, 0.52, 0.52), unit * 0.08, unit * 0.08);
    } else if (symbol.startsWith("folder"_L1)) {
        // Every name that begins with "folder" shares this outline, so "folder.badge.plus" appears
        // without its badge when it is drawn here. The step from 0.4 to 0.48 forms the tab.
        QPainterPath folder;
        folder.moveTo(at(0.1, 0.8));
        folder.lineTo(at(0.1, 0.22));
        folder.lineTo(at(0.4, 0.22));
        folder.lineTo(at(0.48, 0.32));
        folder.lineTo(at(0.9, 0.32));
        folder.lineTo(at(0.9, 0.8));
        folder.closeSubpath();
        if (symbol == "folder.fill"_L1)
            painter.setBrush(painter.pen().color());
        painter.drawPath(folder);
    } else if (symbol == "circle"_L1) {
        painter.drawEllipse(c, unit * 0.38, unit * 0.38);
    } else if (symbol == "globe"_L1) {
        painter.drawEllipse(rect(0.1, 0.1, 0.8, 0.8));
        // A narrower ellipse of the same height stands for the meridians and the line for the
        // equator.
        painter.drawEllipse(rect(0.32, 0.1, 0.36, 0.8));
        painter.drawLine(at(0.1, 0.5), at(0.9, 0.5));
    } else if (symbol.startsWith("doc"_L1)) {
        // Shared by every name that begins with "doc"; a name that needs a different picture has
        // to be tested further up.
        painter.drawRoundedRect(rect(0.22, 0.1, 0.56, 0.8), unit * 0.06, unit * 0.06);
        for (const qreal y : {0.34, 0.5, 0.66})
            painter.drawLine(at(0.34, y), at(0.66, y));
    } else if (symbol == "terminal"_L1) {
        painter.drawRoundedRect(rect(0.1, 0.18, 0.8, 0.64), unit * 0.08, unit * 0.08);
        painter.drawPolyline(QPolygonF{at(0.24, 0.36), at(0.36, 0.48), at(0.24, 0.6)});
        painter.drawLine(at(0.44, 0.62), at(0.62, 0.62));
    } else if (symbol == "exclamationmark.triangle.fill"_L1) {
        painter.setBrush(painter.pen().color());
        painter.drawPolygon(QPolygonF{at(0.5, 0.12), at(0.9, 0.84), at(0.1, 0.84)});
        // In this mode whatever is painted erases, so the mark becomes a hole in the triangle. The
        // hole has no coverage, stays transparent through tinting and shows the background in any
        // colour.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.drawLine(at(0.5, 0.38), at(0.5, 0.6));
        // With the round pen cap a single point comes out as a dot as wide as the pen.
        painter.drawPoint(at(0.5, 0.72));
    } else if (symbol == "circle"_L1) {
        painter.drawEllipse(c, unit * 0.36, unit * 0.36);
    } else if (symbol == "minus.circle"_L1) {
        // Has to be matched before the general circle branch further down, which would put a cross
        // in the ring.
        painter.drawEllipse(c, unit * 0.36, unit * 0.36);
        painter.drawLine(at(0.32, 0.5), at(0.68, 0.5));
    } else if (symbol == "xmark.circle.fill"_L1) {
        painter.setBrush(painter.pen().color());
        painter.drawEllipse(c, unit * 0.4, unit * 0.4);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.drawLine(at(0.36, 0.36), at(0.64, 0.64));
        painter.drawLine(at(0.64, 0.36), at(0.36, 0.64));
    } else if (symbol == "info.circle.fill"_L1) {
        // Also has to come before the general circle branch, which would cut a cross out of the
        // disc.
        painter.setBrush(painter.pen().color());
        painter.drawEllipse(c, unit * 0.4, unit * 0.4);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.drawLine(at(0.5, 0.46), at(0.5, 0.7));
        painter.drawPoint(at(0.5, 0.31));
    } else if (symbol == "sparkles"_L1) {
        // Four curves join the top, right, bottom and left points at distance r. Each bends
        // towards the centre, its control point, which gives the star hollow sides.
        const auto star = [&](QPointF centre, qreal r) {
            QPainterPath path;
            path.moveTo(centre + QPointF(0, -r));
            path.quadTo(centre, centre + QPointF(r, 0));
            path.quadTo(centre, centre + QPointF(0, r));
            path.quadTo(centre, centre + QPointF(-r, 0));
            path.quadTo(centre, centre + QPointF(0, -r));
            return path;
        };
        painter.setBrush(painter.pen().color());
        painter.drawPath(star(at(0.42, 0.56), unit * 0.32));
        painter.drawPath(star(at(0.76, 0.24), unit * 0.16));
    } else if (symbol == "circle"_L1) {
        painter.drawEllipse(c, unit * 0.38, unit * 0.38);
    } else if (symbol.endsWith(".circle.fill"_L1) || symbol.endsWith(".circle"_L1)) {
        // A check or a cross in a ring, or cut out of a disc.
        const bool filled = symbol.endsWith(".fill"_L1);
        if (filled)
            painter.setBrush(painter.pen().color());
        painter.drawEllipse(c, unit * 0.4, unit * 0.4);
        // Switched only after the disc is painted, since the disc itself would otherwise erase
        // instead of fill.
        if (filled)
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
        if (symbol.startsWith("checkmark"_L1)) {
            painter.drawPolyline(QPolygonF{at(0.31, 0.51), at(0.45, 0.65), at(0.7, 0.37)});
        } else {
            painter.drawLine(at(0.36, 0.36), at(0.64, 0.64));
            painter.drawLine(at(0.64, 0.36), at(0.36, 0.64));
        }
    } else if (symbol == "lock.shield"_L1 || symbol == "checkmark.shield.fill"_L1) {
        // The two curves meet in the point at the bottom and mirror each other about x = 0.5, with
        // 0.84 against 0.16 and 0.86 against 0.14.
        QPainterPath shield;
        shield.moveTo(at(0.5, 0.08));
        shield.lineTo(at(0.84, 0.2));
        shield.quadTo(at(0.86, 0.72), at(0.5, 0.92));
        shield.quadTo(at(0.14, 0.72), at(0.16, 0.2));
        shield.closeSubpath();
        if (symbol == "lock.shield"_L1) {
            painter.drawPath(shield);
            painter.drawRoundedRect(rect(0.36, 0.46, 0.28, 0.22), unit * 0.03, unit * 0.03);
            // The upper half of an ellipse centred at height 0.32 + 0.13 = 0.45, so the ends of
            // the shackle come down to the lock's body, whose top is at 0.46.
            painter.drawArc(rect(0.41, 0.32, 0.18, 0.26), 0, 180 * 16);
        } else {
            painter.setBrush(painter.pen().color());
            painter.drawPath(shield);
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.drawPolyline(QPolygonF{at(0.33, 0.5), at(0.46, 0.63), at(0.68, 0.38)});
        }
    } else if (symbol == "arrow.triangle.2.circlepath"_L1) {
        // Two arcs chasing each other, each with its head.
        painter.drawArc(rect(0.16, 0.16, 0.68, 0.68), 30 * 16, 150 * 16);
        painter.drawArc(rect(0.16, 0.16, 0.68, 0.68), 210 * 16, 150 * 16);
        painter.setBrush(painter.pen().color());
        painter.drawPolygon(QPolygonF{at(0.84, 0.34), at(0.92, 0.54), at(0.72, 0.5)});
        painter.drawPolygon(QPolygonF{at(0.16, 0.66), at(0.08, 0.46), at(0.28, 0.5)});
    } else if (symbol.startsWith("hammer"_L1)) {
        // The handle is a single stroke in both variants; the brush set after it fills only the
        // head.
        painter.drawLine(at(0.56, 0.42), at(0.2, 0.86));
        if (symbol.endsWith(".fill"_L1))
            painter.setBrush(painter.pen().color());
        painter.drawPolygon(
            QPolygonF{at(0.34, 0.24), at(0.58, 0.1), at(0.88, 0.4), at(0.76, 0.5), at(0.56, 0.34), at(0.46, 0.4)});
    } else if (symbol == "sidebar.left"_L1) {
        painter.drawRoundedRect(rect(0.1, 0.18, 0.8, 0.64), unit * 0.08, unit * 0.08);
        painter.drawLine(at(0.38, 0.18), at(0.38, 0.82));
    } else if (symbol == "rectangle.bottomthird.inset.filled"_L1) {
        painter.drawRoundedRect(rect(0.1, 0.18, 0.8, 0.64), unit * 0.08, unit * 0.08);
        // Set after the frame is drawn, so that the frame stays hollow and only the lower bar is
        // filled. The bar keeps 0.08 clear of the frame at the left, right and bottom.
        painter.setBrush(painter.pen().color());
        painter.drawRect(rect(0.18, 0.58, 0.64, 0.16));
    } else {
        painter.drawRoundedRect(rect(0.2, 0.2, 0.6, 0.6), unit * 0.12, unit * 0.12);
        // The frame is already drawn at this point, so only the small dot in the middle is filled.
        painter.setBrush(painter.pen().color());
        painter.drawEllipse(c, unit * 0.08, unit * 0.08);
    }
}

QPixmap drawn(const QString &symbol, int size, qreal devicePixelRatio)
{
    QPixmap result = transparentPixmap(size, devicePixelRatio);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is a twelfth of the size but at least 1.2 logical pixels, so small symbols stay
    // visible: 24 gives 2, while 12 would give 1 and is raised to 1.2. Black is only a
    // placeholder, because tinted() keeps the coverage and replaces the colour.
    QPen pen(Qt::black, std::max(1.2, size / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    drawSymbol(painter, symbol, QRectF(0, 0, size, size));
    return result;
}

// Every covered pixel takes the colour, keeping only its coverage.
QPixmap tinted(const QPixmap &shape, const QColor &color)
{
    // The copy shares its pixels with shape until the painter starts on it, when Qt detaches it,
    // so the caller's pixmap stays as it was.
    QPixmap result = shape;
    QPainter painter(&result);
    // SourceIn multiplies the new colour by the alpha already there. A half-covered edge pixel
    // under a colour of alpha 0.5 ends at 0.25, and an empty pixel stays empty. A theme icon in
    // several colours becomes a flat silhouette.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), result.deviceIndependentSize()), color);
    return result;
}

} // namespace

QStringList themeNames(const QString &symbol)
{
    // An unknown symbol gives an empty list, so the search in fromTheme() ends without a candidate
    // and the symbol is drawn.
    return themeTable().value(symbol);
}

QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    QPixmap shape = fromTheme(symbol, size, devicePixelRatio);
    if (shape.isNull())
        shape = drawn(symbol, size, devicePixelRatio);
    return tinted(shape, color);
}

QIcon icon(const QString &symbol, const QColor &color, int size)
{
    QIcon result;
    // One image each for standard and double-density screens: size 16 gives 16 and 32 device
    // pixels, and QIcon picks or scales for the screen. Each ratio looks for a theme icon anew, so
    // the larger image is rendered for its density and not scaled up from the smaller one.
    for (const qreal ratio : {1.0, 2.0})
        result.addPixmap(pixmap(symbol, size, color, ratio));
    return result;
}

} // namespace qel::SymbolIcon
