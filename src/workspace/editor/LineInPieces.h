#pragma once

#include <QString>
#include <QTextBlock>

#include <optional>
#include <vector>

namespace qel {

class CodeDocument;

// Part of a line that a document shows in pieces (EditorText), read as the line itself: the ends
// of its pieces left out. Keys that move or delete by characters or words step through this
// text, so at the end of a piece they act on the line's characters as they would on a short line.
class LineInPieces final
{
public:
    enum class Step { NextCharacter, PreviousCharacter, PreviousUnit, NextWord, PreviousWord };

    // Where a step from a position of the document goes on its line.
    struct Reach {
        // The step leaves the line (at its end, or its start): the document's own step, taken
        // from `edge`, crosses the line end.
        bool leavesLine = false;
        int edge = 0;
        // Where the caret moves to, and the stretch the step passes over, the ends of pieces at
        // its edges left out.
        int moveTo = 0;
        int from = 0;
        int to = 0;
    };

    // None when the position's line is not shown in pieces.
    static std::optional<Reach> reach(const CodeDocument &document, int position, Step step);

private:
    LineInPieces(const CodeDocument &document, const QTextBlock &block);

    bool startsLine() const;
    bool endsLine() const;
    // Takes in as many pieces again on one side as it holds; false when the line has no more there.
    bool widen(bool forward);
    void join();
    qsizetype offsetOf(int position) const;
    // At the end of one piece and the start of the next, the end of the first when `earlier`.
    int positionOf(qsizetype offset, bool earlier) const;

    const CodeDocument &m_document;
    std::vector<QTextBlock> m_blocks;
    // Where each block starts in m_text.
    std::vector<qsizetype> m_starts;
    QString m_text;
};

} // namespace qel
