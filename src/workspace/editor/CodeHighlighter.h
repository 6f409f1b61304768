#pragma once

#include "workspace/editor/SyntaxHighlighter.h"

#include <QList>
#include <QSet>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextLayout>

#include <array>

class QTextBlock;
class QTextDocument;

namespace qel {

class EditorText;

// Lays the highlighter's colour runs and the error-line marks over a document's blocks. The runs
// come whole from elsewhere (worked out off the main thread); between two sets of runs they move
// with the edits, and typed characters take the plain colour. A new set re-formats only the
// blocks whose colours changed, a slice at a time, so no event-loop turn formats a whole file.
class CodeHighlighter final : public QSyntaxHighlighter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodeHighlighter)

public:
    // text is what the document shows, its line numbers those of error lines.
    CodeHighlighter(QTextDocument *document, const EditorText &text);

    const QList<SyntaxRun> &runs() const { return m_runs; }
    const QSet<int> &errorLines() const { return m_errorLines; }
    // Whether blocks still wait for the colours of the last set of runs.
    bool isApplying() const { return !m_pending.isEmpty(); }

    // Runs over the document's text (positions as the document counts them, every block end one
    // unit). Formats the blocks whose colours differ from what they show, starting at once.
    void setRuns(QList<SyntaxRun> runs);
    // Forgets every colour without formatting anything: the document is about to be replaced.
    void clearRuns();
    // Keeps the runs in step with an edit of the document's text.
    void noteEdit(qsizetype position, qsizetype removed, qsizetype added);
    // 1-based line numbers; only the blocks whose mark changes are formatted again.
    void setErrorLines(const QSet<int> &lines);
    // The first block of the 1-based line; invalid beyond the last line.
    QTextBlock firstBlockOf(int line) const;

Q_SIGNALS:
    // Every block shows the colours of the last set of runs.
    void applied();

protected:
    void highlightBlock(const QString &text) override;

private:
    struct Stretch {
        qsizetype start = 0;
        qsizetype end = 0;
    };

    // Adds stretches (in text order) to the pending ones and formats a first slice at once.
    void queue(const QList<Stretch> &stretches);
    void applySlice();
    void continueSlices();
    // The block's formats straight into its layout: the base class's way costs a document edit
    // per block, far too much for a whole file.
    void formatBlock(const QTextBlock &block);
    QList<QTextLayout::FormatRange> formatsOf(const QTextBlock &block) const;
    const QTextCharFormat &formatOf(SyntaxColor color, bool errorLine) const;
    int lineOf(const QTextBlock &block) const;

    const EditorText &m_text;
    QList<SyntaxRun> m_runs;
    QSet<int> m_errorLines;
    // Stretches of whole blocks that do not show m_runs yet, in text order.
    QList<Stretch> m_pending;
    bool m_sliceScheduled = false;
    std::array<QTextCharFormat, 11> m_plainFormats;
    std::array<QTextCharFormat, 11> m_errorFormats;
};

} // namespace qel
