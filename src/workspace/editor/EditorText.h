#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace qel {

// A file's text as the editor holds it: the file's own characters, and the text its document
// shows. The shown text ends every line (as TextLines counts them) with one paragraph
// separator, as a QTextDocument holds its blocks; it leaves out leading byte order marks and
// shows the two characters a document would take for block ends (U+FDD0, U+FDD1) as U+FFFD.
// Edits of the shown text are carried into the file's text, so every character the user did not
// touch keeps its exact form: CR LF and lone CR line ends, U+00A0, U+2028, U+2029, the byte order
// mark.
//
// A line longer than longLine is shown in pieces of at most longLine units, each its own block:
// a document lays out a block whole, which for a line of a minified bundle costs seconds. The
// paragraph separators between the pieces (soft breaks) are not in the file.
//
// Each line end keeps its own form. The one exception keeps lines apart: a lone CR that comes to
// be followed by a line feed's line end (the line between them emptied) would read as one CR LF,
// so it is written CR LF, and alone again once something else follows it.
class EditorText final
{
public:
    static constexpr qsizetype longLine = 1000;

    // What a shown character stands for in the file where that is not the character itself:
    // nothing (an empty text) for a soft break, its form ("\n", "\r\n", "\r", U+2029) for a line
    // end, the character a document cannot hold for a U+FFFD.
    struct Original {
        qsizetype offset = 0;
        QString text;

        friend bool operator==(const Original &, const Original &) = default;
    };

    EditorText() = default;
    explicit EditorText(QString fileText);

    const QString &fileText() const { return m_file; }
    const QString &shownText() const { return m_shown; }
    // The form most line ends of the file had when it was read (ties go to the line feed); a
    // paragraph separator given without an original is a line end of this form.
    const QString &commonLineEnd() const { return m_commonLineEnd; }

    // Replaces `removed` units of the shown text at `position` with `inserted`; originals
    // (ascending offsets in `inserted`) say what its characters stand for.
    void replace(qsizetype position, qsizetype removed, QStringView inserted,
                 const std::vector<Original> &originals = {});

    // What the shown character at `shown` stands for in the file: nothing for a soft break, its
    // form for a line end, else the file's own unit.
    QString fileTextOf(qsizetype shown) const;
    // The form new line ends replacing the shown stretch [from, to) take: that of the line end
    // after it, else of the one before it, else a line feed.
    QString lineEndAround(qsizetype from, qsizetype to) const;
    // Every shown character that does not stand for itself, line ends of the common form aside;
    // offsets are shown positions, ascending.
    std::vector<Original> originals() const;

    // Shown positions of the soft breaks, ascending.
    const std::vector<qsizetype> &softBreaks() const { return m_softBreaks; }
    bool isSoftBreak(qsizetype shown) const;
    qsizetype softBreaksBefore(qsizetype shown) const;
    // The 1-based line (as TextLines counts them) of the document's block with that number and
    // start.
    int lineOfBlock(int blockNumber, qsizetype blockStart) const
    {
        return blockNumber + 1 - int(softBreaksBefore(blockStart));
    }
    // The text the shown stretch [from, to) stands for, soft breaks left out, every other
    // paragraph separator a line feed.
    QString plainText(qsizetype from, qsizetype to) const;

    // A document ends a block at these characters, so a line shows U+FFFD in their place.
    static bool endsBlock(QChar c) { return c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1; }

    // Where the pieces of a line (without its end) start after the first; none for a line of at
    // most longLine units. A piece ends after a space or punctuation near its end where there is
    // one, and never inside a surrogate pair.
    static std::vector<qsizetype> pieceStarts(QStringView line);

private:
    // The file position of a shown position.
    qsizetype filePosition(qsizetype shown) const;
    bool isLineEnd(qsizetype shown) const;
    // The form of the line end at a shown position.
    QString lineEndAt(qsizetype shown) const;
    void appendShownLine(QStringView line);

    QString m_file;
    QString m_shown;
    QString m_commonLineEnd = QStringLiteral("\n");
    // The byte order marks the shown text leaves out.
    qsizetype m_hiddenPrefix = 0;
    // Shown positions, ascending, of the line ends that are two units (CR LF) in the file.
    std::vector<qsizetype> m_wideEnds;
    // Shown positions, ascending, of the lone CRs written CR LF (among m_wideEnds).
    std::vector<qsizetype> m_joinedCrs;
    std::vector<qsizetype> m_softBreaks;
};

} // namespace qel
