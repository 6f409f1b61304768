#include "workspace/editor/EditorText.h"

#include "common/TextLines.h"

#include <algorithm>

namespace qel {

namespace {

constexpr QChar kByteOrderMark{0xFEFF};
// How far back from a piece's longest end a space or punctuation is looked for.
constexpr qsizetype kBreakSearch = 200;

// A document ends a block at these, so a line cannot show them.
bool endsBlock(QChar c)
{
    return c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1;
}

// A piece may end after these and read as a wrapped line.
bool endsAPiece(QChar c)
{
    return c.isSpace() || c == u',' || c == u';' || c == u'{' || c == u'}' || c == u'(' || c == u')' || c == u'['
           || c == u']' || c == u'>';
}

qsizetype pieceEnd(QStringView line, qsizetype start)
{
    const qsizetype longest = start + EditorText::longLine;
    if (longest >= line.size())
        return line.size();
    for (qsizetype end = longest; end > longest - kBreakSearch; --end) {
        if (endsAPiece(line[end - 1]))
            return end;
    }
    return line[longest - 1].isHighSurrogate() ? longest - 1 : longest;
}

// Drops the positions in [position, position + removed), moves the later ones by shift and puts
// the added ones (ascending, within the edit) in their place.
void replacePositions(std::vector<qsizetype> &positions, qsizetype position, qsizetype removed, qsizetype shift,
                      const std::vector<qsizetype> &added)
{
    const auto first = std::lower_bound(positions.begin(), positions.end(), position);
    const auto last = std::lower_bound(first, positions.end(), position + removed);
    std::for_each(last, positions.end(), [shift](qsizetype &at) { at += shift; });
    const auto kept = positions.erase(first, last);
    positions.insert(kept, added.cbegin(), added.cend());
}

} // namespace

EditorText::EditorText(QString fileText) : m_file(std::move(fileText))
{
    // A document may drop a byte order mark at the start of a text it is given.
    while (m_hiddenPrefix < m_file.size() && m_file.at(m_hiddenPrefix) == kByteOrderMark)
        ++m_hiddenPrefix;
    const QStringView visible = QStringView(m_file).sliced(m_hiddenPrefix);
    m_shown.reserve(visible.size());
    for (const TextLines::Line &line : TextLines::lines(visible)) {
        appendShownLine(visible.sliced(line.start, line.length));
        if (line.endLength == 0)
            continue;
        if (line.endLength == 2)
            m_wideEnds.push_back(m_shown.size());
        m_shown.append(QChar::ParagraphSeparator);
    }
}

void EditorText::appendShownLine(QStringView line)
{
    const std::vector<qsizetype> starts = pieceStarts(line);
    auto nextStart = starts.cbegin();
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (nextStart != starts.cend() && *nextStart == i) {
            m_softBreaks.push_back(m_shown.size());
            m_shown.append(QChar::ParagraphSeparator);
            ++nextStart;
        }
        m_shown.append(endsBlock(line[i]) ? QChar::ReplacementCharacter : line[i]);
    }
}

std::vector<qsizetype> EditorText::pieceStarts(QStringView line)
{
    std::vector<qsizetype> starts;
    for (qsizetype start = pieceEnd(line, 0); start < line.size(); start = pieceEnd(line, start))
        starts.push_back(start);
    return starts;
}

bool EditorText::isSoftBreak(qsizetype shown) const
{
    return std::binary_search(m_softBreaks.cbegin(), m_softBreaks.cend(), shown);
}

qsizetype EditorText::softBreaksBefore(qsizetype shown) const
{
    return std::lower_bound(m_softBreaks.cbegin(), m_softBreaks.cend(), shown) - m_softBreaks.cbegin();
}

QString EditorText::plainText(qsizetype from, qsizetype to) const
{
    from = std::clamp<qsizetype>(from, 0, m_shown.size());
    to = std::clamp<qsizetype>(to, from, m_shown.size());
    QString text;
    text.reserve(to - from);
    auto soft = std::lower_bound(m_softBreaks.cbegin(), m_softBreaks.cend(), from);
    for (qsizetype i = from; i < to; ++i) {
        if (soft != m_softBreaks.cend() && *soft == i) {
            ++soft;
            continue;
        }
        // As a document's own copy gives its text.
        const QChar c = m_shown.at(i);
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            text.append(u'\n');
        else if (c == QChar::Nbsp)
            text.append(u' ');
        else
            text.append(c);
    }
    return text;
}

qsizetype EditorText::filePosition(qsizetype shown) const
{
    const auto wideBefore = std::lower_bound(m_wideEnds.cbegin(), m_wideEnds.cend(), shown) - m_wideEnds.cbegin();
    return m_hiddenPrefix + shown + wideBefore - softBreaksBefore(shown);
}

QString EditorText::lineEndAround(qsizetype fileStart, qsizetype fileEnd) const
{
    for (qsizetype i = fileEnd; i < m_file.size(); ++i) {
        if (const qsizetype end = TextLines::endLengthAt(m_file, i))
            return m_file.sliced(i, end);
    }
    for (qsizetype i = fileStart - 1; i >= m_hiddenPrefix; --i) {
        if (const qsizetype end = TextLines::endLengthAt(m_file, i)) {
            const bool crBefore = end == 1 && m_file.at(i) == u'\n' && i > m_hiddenPrefix && m_file.at(i - 1) == u'\r';
            return crBefore ? m_file.sliced(i - 1, 2) : m_file.sliced(i, end);
        }
    }
    return QStringLiteral("\n");
}

void EditorText::replace(qsizetype position, qsizetype removed, QStringView inserted,
                         const std::vector<qsizetype> &softBreaks)
{
    position = std::clamp<qsizetype>(position, 0, m_shown.size());
    removed = std::clamp<qsizetype>(removed, 0, m_shown.size() - position);
    const qsizetype fileStart = filePosition(position);
    const qsizetype fileEnd = filePosition(position + removed);

    QString lineEnd;
    QString fileInserted;
    fileInserted.reserve(inserted.size());
    std::vector<qsizetype> newWideEnds;
    std::vector<qsizetype> newSoftBreaks;
    auto soft = softBreaks.cbegin();
    for (qsizetype i = 0; i < inserted.size(); ++i) {
        if (inserted[i] != QChar::ParagraphSeparator) {
            fileInserted.append(inserted[i]);
            continue;
        }
        while (soft != softBreaks.cend() && *soft < i)
            ++soft;
        if (soft != softBreaks.cend() && *soft == i) {
            newSoftBreaks.push_back(position + i);
            continue;
        }
        if (lineEnd.isEmpty())
            lineEnd = lineEndAround(fileStart, fileEnd);
        if (lineEnd.size() == 2)
            newWideEnds.push_back(position + i);
        fileInserted.append(lineEnd);
    }

    m_file.replace(fileStart, fileEnd - fileStart, fileInserted);
    m_shown.replace(position, removed, inserted.toString());

    const qsizetype shift = inserted.size() - removed;
    replacePositions(m_wideEnds, position, removed, shift, newWideEnds);
    replacePositions(m_softBreaks, position, removed, shift, newSoftBreaks);
}

} // namespace qel
