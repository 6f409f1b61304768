#include "workspace/editor/CodeHighlighter.h"

#include "workspace/editor/EditorText.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace qel {

namespace {

// One event-loop turn formats blocks for about this long, a piece of this many blocks at a time.
constexpr qint64 kSliceBudgetMs = 6;
constexpr int kBlocksPerPiece = 64;
// Changed stretches this close are formatted as one: a few lines formatted again cost less than
// keeping the stretches of a whole changed file apart.
constexpr qsizetype kMergeGap = 512;

// The stretches where two run lists, each covering the text from 0 in order, give different
// colours; a position one list does not cover counts as plain.
template <typename Append>
void forEachDifference(const QList<SyntaxRun> &a, const QList<SyntaxRun> &b, Append append)
{
    // Runs alike at both ends need no walk: between two colourings of one text, and after an edit
    // that moved the later runs alike, that is nearly all of them.
    const qsizetype shorter = std::min(a.size(), b.size());
    qsizetype head = 0;
    while (head < shorter && a.at(head) == b.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && a.at(a.size() - 1 - tail) == b.at(b.size() - 1 - tail))
        ++tail;
    const qsizetype aEnd = a.size() - tail;
    const qsizetype bEnd = b.size() - tail;
    const auto endOfList = [](const QList<SyntaxRun> &runs, qsizetype last) {
        return last == 0 ? 0 : runs.at(last - 1).start + runs.at(last - 1).length;
    };
    const qsizetype end = std::max(endOfList(a, aEnd), endOfList(b, bEnd));
    const auto colourAt = [](const QList<SyntaxRun> &runs, qsizetype index, qsizetype last) {
        return index < last ? runs.at(index).color : SyntaxColor::baseFG;
    };
    const auto endOf = [end](const QList<SyntaxRun> &runs, qsizetype index, qsizetype last) {
        return index < last ? runs.at(index).start + runs.at(index).length : end;
    };
    qsizetype i = head;
    qsizetype j = head;
    qsizetype position = endOfList(a, head);
    while (position < end) {
        const qsizetype next = std::min(endOf(a, i, aEnd), endOf(b, j, bEnd));
        if (colourAt(a, i, aEnd) != colourAt(b, j, bEnd))
            append(position, next);
        position = next;
        if (i < aEnd && endOf(a, i, aEnd) == position)
            ++i;
        if (j < bEnd && endOf(b, j, bEnd) == position)
            ++j;
    }
}

} // namespace

CodeHighlighter::CodeHighlighter(QTextDocument *document, const EditorText &text)
    : QSyntaxHighlighter(document), m_text(text)
{
    for (size_t i = 0; i < m_plainFormats.size(); ++i) {
        const auto color = SyntaxColor(i);
        if (color != SyntaxColor::baseFG)
            m_plainFormats[i].setForeground(SyntaxHighlighter::color(color));
        m_errorFormats[i] = m_plainFormats[i];
        m_errorFormats[i].setUnderlineStyle(QTextCharFormat::SingleUnderline);
        m_errorFormats[i].setUnderlineColor(SyntaxHighlighter::color(SyntaxColor::invalidC));
        m_errorFormats[i].setBackground(SyntaxHighlighter::errorTint());
    }
}

const QTextCharFormat &CodeHighlighter::formatOf(SyntaxColor color, bool errorLine) const
{
    return errorLine ? m_errorFormats.at(size_t(color)) : m_plainFormats.at(size_t(color));
}

int CodeHighlighter::lineOf(const QTextBlock &block) const
{
    return m_text.lineOfBlock(block.blockNumber(), block.position());
}

QTextBlock CodeHighlighter::firstBlockOf(int line) const
{
    // A line takes one block, or one per piece: its first block's number lies between line - 1
    // and that plus the count of the pieces' ends, and lines grow with the blocks' numbers.
    int low = line - 1;
    int high =
        int(std::min<qsizetype>(qsizetype(low) + qsizetype(m_text.softBreaks().size()), document()->blockCount() - 1));
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (lineOf(document()->findBlockByNumber(middle)) < line)
            low = middle + 1;
        else
            high = middle;
    }
    const QTextBlock block = document()->findBlockByNumber(low);
    return block.isValid() && lineOf(block) == line ? block : QTextBlock();
}

QList<QTextLayout::FormatRange> CodeHighlighter::formatsOf(const QTextBlock &block) const
{
    QList<QTextLayout::FormatRange> formats;
    const qsizetype length = block.length() - 1;
    const bool errorLine = !m_errorLines.isEmpty() && m_errorLines.contains(lineOf(block));
    if (m_runs.isEmpty()) {
        if (errorLine && length > 0)
            formats.append({0, int(length), formatOf(SyntaxColor::baseFG, true)});
        return formats;
    }
    for (const SyntaxRun &run : SyntaxHighlighter::runsWithin(m_runs, block.position(), length)) {
        // Plain runs take the editor's own text colour.
        if (errorLine || run.color != SyntaxColor::baseFG)
            formats.append({int(run.start), int(run.length), formatOf(run.color, errorLine)});
    }
    return formats;
}

void CodeHighlighter::highlightBlock(const QString &)
{
    for (const QTextLayout::FormatRange &range : formatsOf(currentBlock()))
        setFormat(range.start, range.length, range.format);
}

void CodeHighlighter::setRuns(QList<SyntaxRun> runs)
{
    QList<Stretch> changed;
    forEachDifference(m_runs, runs, [&changed](qsizetype start, qsizetype end) {
        if (!changed.isEmpty() && start - changed.last().end <= kMergeGap)
            changed.last().end = end;
        else
            changed.append({start, end});
    });
    m_runs = std::move(runs);
    queue(changed);
}

void CodeHighlighter::queue(const QList<Stretch> &stretches)
{
    // Whole blocks, merged where they meet, so a line with many changed runs is formatted once.
    QList<Stretch> blocks;
    QTextBlock known;
    // Stretches come in text order, mostly several to a block: a block found is asked again first.
    const auto blockAt = [this, &known](qsizetype position) {
        if (!known.isValid() || position < known.position() || position >= known.position() + known.length())
            known = document()->findBlock(int(position));
        return known;
    };
    for (const Stretch &stretch : stretches) {
        const QTextBlock first = blockAt(stretch.start);
        const QTextBlock last = blockAt(std::max(stretch.start, stretch.end - 1));
        if (!first.isValid() || !last.isValid())
            continue;
        const Stretch aligned{first.position(), last.position() + last.length()};
        if (!blocks.isEmpty() && aligned.start <= blocks.last().end)
            blocks.last().end = std::max(blocks.last().end, aligned.end);
        else
            blocks.append(aligned);
    }
    QList<Stretch> merged;
    merged.reserve(m_pending.size() + blocks.size());
    std::merge(m_pending.cbegin(), m_pending.cend(), blocks.cbegin(), blocks.cend(), std::back_inserter(merged),
               [](const Stretch &a, const Stretch &b) { return a.start < b.start; });
    m_pending.clear();
    for (const Stretch &stretch : std::as_const(merged)) {
        if (!m_pending.isEmpty() && stretch.start <= m_pending.last().end)
            m_pending.last().end = std::max(m_pending.last().end, stretch.end);
        else
            m_pending.append(stretch);
    }
    applySlice();
}

void CodeHighlighter::clearRuns()
{
    m_runs.clear();
    m_pending.clear();
}

void CodeHighlighter::noteEdit(qsizetype position, qsizetype removed, qsizetype added)
{
    const qsizetype removedEnd = position + removed;
    const qsizetype shift = added - removed;

    for (Stretch &stretch : m_pending) {
        if (stretch.end <= position)
            continue;
        if (stretch.start >= removedEnd) {
            stretch.start += shift;
            stretch.end += shift;
        } else {
            stretch.start = std::min(stretch.start, position);
            stretch.end = std::max(stretch.end + shift, position + added);
        }
    }

    if (m_runs.isEmpty())
        return;
    // The runs the edit touches: from the first that ends after its start to the first that
    // starts at or after its end.
    const auto first = std::upper_bound(m_runs.cbegin(), m_runs.cend(), position,
                                        [](qsizetype at, const SyntaxRun &run) { return at < run.start + run.length; });
    const auto last = std::lower_bound(first, m_runs.cend(), removedEnd,
                                       [](const SyntaxRun &run, qsizetype at) { return run.start < at; });
    QList<SyntaxRun> pieces;
    if (first != m_runs.cend() && first->start < position)
        pieces.append({first->start, position - first->start, first->color});
    if (added > 0)
        pieces.append({position, added, SyntaxColor::baseFG});
    if (last != first) {
        const SyntaxRun &tail = *(last - 1);
        const qsizetype tailEnd = tail.start + tail.length;
        if (tailEnd > removedEnd)
            pieces.append({position + added, tailEnd - removedEnd, tail.color});
    }
    // The pieces take the places of the runs they replace; only the difference moves the rest.
    const qsizetype from = first - m_runs.cbegin();
    const qsizetype replaced = last - first;
    if (pieces.size() > replaced)
        m_runs.insert(from + replaced, pieces.size() - replaced, SyntaxRun{});
    else if (pieces.size() < replaced)
        m_runs.remove(from + pieces.size(), replaced - pieces.size());
    std::copy(pieces.cbegin(), pieces.cend(), m_runs.begin() + from);
    for (auto run = m_runs.begin() + from + pieces.size(); run != m_runs.end(); ++run)
        run->start += shift;
}

void CodeHighlighter::setErrorLines(const QSet<int> &lines)
{
    if (lines == m_errorLines)
        return;
    QList<int> changed;
    for (const int line : lines) {
        if (!m_errorLines.contains(line))
            changed.append(line);
    }
    for (const int line : std::as_const(m_errorLines)) {
        if (!lines.contains(line))
            changed.append(line);
    }
    m_errorLines = lines;
    std::sort(changed.begin(), changed.end());
    QList<Stretch> blocks;
    for (const int line : std::as_const(changed)) {
        QTextBlock block = line > 0 ? firstBlockOf(line) : QTextBlock();
        if (!block.isValid())
            continue;
        const qsizetype start = block.position();
        // A long line's pieces follow its first block.
        while (block.next().isValid() && lineOf(block.next()) == line)
            block = block.next();
        blocks.append({start, block.position() + block.length()});
    }
    queue(blocks);
}

void CodeHighlighter::applySlice()
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!m_pending.isEmpty() && elapsed.elapsed() < kSliceBudgetMs) {
        Stretch &stretch = m_pending.first();
        QTextBlock block = document()->findBlock(int(stretch.start));
        const int from = block.position();
        int to = from;
        for (int i = 0; i < kBlocksPerPiece && block.isValid() && block.position() < stretch.end; ++i) {
            formatBlock(block);
            to = block.position() + block.length() - 1;
            block = block.next();
        }
        // One notice for the piece: the layout refreshes what it had laid out.
        if (to > from)
            document()->markContentsDirty(from, to - from);
        if (!block.isValid() || block.position() >= stretch.end)
            m_pending.removeFirst();
        else
            stretch.start = block.position();
    }
    if (m_pending.isEmpty()) {
        Q_EMIT applied();
    } else if (!m_sliceScheduled) {
        m_sliceScheduled = true;
        QTimer::singleShot(0, this, &CodeHighlighter::continueSlices);
    }
}

void CodeHighlighter::formatBlock(const QTextBlock &block)
{
    QTextLayout *layout = block.layout();
    // The base class keeps the formats of text an input method is still composing.
    if (!layout->preeditAreaText().isEmpty())
        rehighlightBlock(block);
    else
        layout->setFormats(formatsOf(block));
}

void CodeHighlighter::continueSlices()
{
    m_sliceScheduled = false;
    // A slice run directly in between may have done the rest, and said so.
    if (!m_pending.isEmpty())
        applySlice();
}

} // namespace qel
