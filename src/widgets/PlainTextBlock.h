#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextDocument>

class QPainter;

namespace qel {

// A plain text wrapped at word boundaries to a width, laid out exactly as a selectable word-wrapped
// QLabel lays it out, so that a label put over it for selecting shows the same lines. Text added
// at the end lays out again only the paragraph it joins: a reply that streams in costs what the
// new characters cost, not what the whole text does.
class PlainTextBlock final
{
public:
    PlainTextBlock(const QString &text, const QFont &font);

    const QString &text() const { return m_text; }
    // Takes the new text, appending when it only adds to the end.
    void setText(const QString &text);
    void setWidth(int width);
    int width() const { return m_width; }
    int height() const;
    // Draws the text with its top left corner at the painter's origin, the lines in the painter's
    // clip only.
    void draw(QPainter &painter, const QColor &color) const;

    // A cheap guess of the height of a text not laid out yet: its paragraphs, each at the font's
    // average character width.
    static int estimateHeight(const QString &text, const QFont &font, int width);

private:
    QString m_text;
    int m_width = -1;
    QTextDocument m_document;
};

} // namespace qel
