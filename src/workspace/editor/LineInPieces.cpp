/*
 * Works out where a caret step lands on a long line that the document holds as several consecutive
 * blocks. reach() joins the blocks around the caret into one text without their separators, lets
 * stepFrom() move within it, and maps the result back to document positions. When a step ends at
 * the edge of the joined text, widen() takes in more blocks and the step is worked out again.
 * m_blocks, m_starts and m_text describe the same blocks, so join() must follow each change to
 * m_blocks.
 */
#include "workspace/editor/LineInPieces.h"

#include "workspace/editor/CodeDocument.h"

#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace qel {

namespace {

using Step = LineInPieces::Step;

bool isForward(Step step)
{
    return step == Step::NextCharacter || step == Step::NextWord;
}

// Where a step from offset goes in text, as the document's cursor steps within a block.
qsizetype stepFrom(const QString &text, qsizetype offset, Step step)
{
    if (step == Step::PreviousUnit) {
        // As Backspace removes: one unit, or both of a surrogate pair.
        if (offset == 0)
            return 0;
        // Checking offset >= 2 first keeps the second lookup inside the text.
        const bool pair = offset >= 2 && text.at(offset - 1).isLowSurrogate() && text.at(offset - 2).isHighSurrogate();
        return offset - (pair ? 2 : 1);
    }
    const QTextLayout layout(text);
    switch (step) {
    case Step::NextCharacter:
        return layout.nextCursorPosition(int(offset), QTextLayout::SkipCharacters);
    case Step::PreviousCharacter:
        return layout.previousCursorPosition(int(offset), QTextLayout::SkipCharacters);
    case Step::NextWord:
        return layout.nextCursorPosition(int(offset), QTextLayout::SkipWords);
    case Step::PreviousWord:
        return layout.previousCursorPosition(int(offset), QTextLayout::SkipWords);
    // Answered before the layout is built; listed so that the switch names every step.
    case Step::PreviousUnit:
        break;
    }
    return offset;
}

} // namespace

LineInPieces::LineInPieces(const CodeDocument &document, const QTextBlock &block) : m_document(document)
{
    if (document.continuesLine(block))
        m_blocks.push_back(block.previous());
    m_blocks.push_back(block);
    if (const QTextBlock next = block.next(); next.isValid() && document.continuesLine(next))
        m_blocks.push_back(next);
    join();
}

std::optional<LineInPieces::Reach> LineInPieces::reach(const CodeDocument &document, int position, Step step)
{
    const QTextBlock block = document.textDocument().findBlock(position);
    const QTextBlock next = block.next();
    if (!document.continuesLine(block) && !(next.isValid() && document.continuesLine(next)))
        return std::nullopt;
    LineInPieces line(document, block);
    const bool forward = isForward(step);
    for (;;) {
        const qsizetype offset = line.offsetOf(position);
        const qsizetype target = stepFrom(line.m_text, offset, step);
        // A step that reaches the edge of the pieces taken may go on (a word) beyond it.
        const bool atEdge = forward ? target == line.m_text.size() : target == 0;
        // The step is retried from the caret, not from the edge, so a word cut by the edge is
        // measured whole.
        if (atEdge && line.widen(forward))
            continue;
        if (target == offset) {
            const QTextBlock &edge = forward ? line.m_blocks.back() : line.m_blocks.front();
            // A block's length counts its separator, so one less is the position after its last
            // character.
            return Reach{true, forward ? edge.position() + edge.length() - 1 : edge.position()};
        }
        // With "abc" at 10 and "def" at 14, PreviousCharacter from 14 goes from offset 3 to 2: the
        // caret moves to 12 and the stretch is 12 to 13, without the separator at 13.
        const auto [low, high] = std::minmax(offset, target);
        return Reach{false, 0, line.positionOf(target, forward), line.positionOf(low, false),
                     line.positionOf(high, true)};
    }
}

bool LineInPieces::startsLine() const
{
    return !m_document.continuesLine(m_blocks.front());
}

bool LineInPieces::endsLine() const
{
    const QTextBlock next = m_blocks.back().next();
    return !next.isValid() || !m_document.continuesLine(next);
}

bool LineInPieces::widen(bool forward)
{
    // Fixed before the loop, so each call at most doubles the blocks (3, 6, 12) and a very long
    // word needs few rejoins.
    const std::size_t more = m_blocks.size();
    std::size_t added = 0;
    for (; added < more && !(forward ? endsLine() : startsLine()); ++added) {
        if (forward)
            m_blocks.push_back(m_blocks.back().next());
        else
            m_blocks.insert(m_blocks.begin(), m_blocks.front().previous());
    }
    if (added > 0)
        join();
    return added > 0;
}

void LineInPieces::join()
{
    m_text.clear();
    m_starts.clear();
    for (const QTextBlock &block : m_blocks) {
        m_starts.push_back(m_text.size());
        m_text.append(block.text());
    }
}

qsizetype LineInPieces::offsetOf(int position) const
{
    const QTextBlock block = m_document.textDocument().findBlock(position);
    // The blocks are consecutive, so the difference of block numbers is the index; position must
    // lie in one of them.
    const auto index = std::size_t(block.blockNumber() - m_blocks.front().blockNumber());
    return m_starts.at(index) + (position - block.position());
}

int LineInPieces::positionOf(qsizetype offset, bool earlier) const
{
    // With starts 0 and 5, offset 5 gives index 0 when earlier (the end of the first piece),
    // otherwise index 1 (the start of the second).
    auto index = earlier ? std::lower_bound(m_starts.cbegin(), m_starts.cend(), offset) - m_starts.cbegin() - 1
                         : std::upper_bound(m_starts.cbegin(), m_starts.cend(), offset) - m_starts.cbegin() - 1;
    // Offset 0 when earlier has no piece before it and would give -1.
    index = std::max<qsizetype>(index, 0);
    return m_blocks.at(std::size_t(index)).position() + int(offset - m_starts.at(std::size_t(index)));
}

} // namespace qel
