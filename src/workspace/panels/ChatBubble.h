#pragma once

#include "workspace/chat/ChatLine.h"

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QRect>
#include <QString>

class QPainter;

namespace qel {

class PlainTextBlock;

// How one line of the chat transcript is drawn: a header with who wrote it (and the agent, the
// "live" badge of a line still being written and the files it changed) above the line's text, on a
// rounded card coloured by the kind of line. The text is plain; nothing in it is interpreted.
namespace ChatBubble {

enum class Kind { User, Notice, Agent };

// Roles are compared exactly: "User" is an agent line.
Kind kind(const QString &role);
QString label(Kind kind);

struct Look {
    QColor labelColor;
    QColor background;
    QColor border;
    QColor body;
};
Look look(Kind kind);

// The fonts and the header's height, measured once.
struct Metrics {
    Metrics();

    // The room around the body within a card.
    QMargins bodyMargins() const;

    QFont body;
    int header = 0;
};
// The symbol that a line's leading marker stands for ("🔧 " for a repair: the wrench), drawn in the
// header by the theme, so that no font needs to hold the emoji; empty for a line without one.
QString symbol(const ChatLine &line);
// The line's text as shown: without its leading marker.
QString shownText(const ChatLine &line);
// What an assistive tool reads for the line: its header, then its text.
QString spokenText(const ChatLine &line);

// Draws the card, the header and, when given, the body laid out for the card's width.
void paint(QPainter &painter, const Metrics &metrics, const QRect &card, const ChatLine &line,
           const PlainTextBlock *body);
// The outline of the card the keyboard is on.
void paintFocus(QPainter &painter, const QRect &card);

} // namespace ChatBubble

} // namespace qel
