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
class EditorText final
{
public:
    static constexpr qsizetype longLine = 1000;

    EditorText() = default;
    explicit EditorText(QString fileText);

    const QString &fileText() const { return m_file; }
    const QString &shownText() const { return m_shown; }

    // Replaces `removed` units of the shown text at `position` with `inserted`, shown characters
    // in which a paragraph separator is a line end, unless its offset in `inserted` is one of
    // softBreaks (ascending). New line ends take the form of the line end that follows the edit
    // in the file, else of the one before it, else a line feed.
    void replace(qsizetype position, qsizetype removed, QStringView inserted,
                 const std::vector<qsizetype> &softBreaks = {});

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

    // Where the pieces of a line (without its end) start after the first; none for a line of at
    // most longLine units. A piece ends after a space or punctuation near its end where there is
    // one, and never inside a surrogate pair.
    static std::vector<qsizetype> pieceStarts(QStringView line);

private:
    // The file position of a shown position.
    qsizetype filePosition(qsizetype shown) const;
    // The line end new lines at this stretch of the file take.
    QString lineEndAround(qsizetype fileStart, qsizetype fileEnd) const;
    void appendShownLine(QStringView line);

    QString m_file;
    QString m_shown;
    // The byte order marks the shown text leaves out.
    qsizetype m_hiddenPrefix = 0;
    // Shown positions, ascending, of the line ends that are two units (CR LF) in the file.
    std::vector<qsizetype> m_wideEnds;
    std::vector<qsizetype> m_softBreaks;
};

} // namespace qel
