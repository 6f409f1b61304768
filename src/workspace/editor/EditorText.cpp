#include "workspace/editor/EditorText.h"

#include "common/TextLines.h"

#include <algorithm>

namespace qel {

namespace {

constexpr QChar kByteOrderMark{0xFEFF};

// A document ends a block at these, so a line cannot show them.
bool endsBlock(QChar c)
{
    return c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1;
}

} // namespace

EditorText::EditorText(QString fileText) : m_file(std::move(fileText))
{
    // A document may drop a byte order mark at the start of a text it is given.
    while (m_hiddenPrefix < m_file.size() && m_file.at(m_hiddenPrefix) == kByteOrderMark)
        ++m_hiddenPrefix;
    const QStringView visible = QStringView(m_file).sliced(m_hiddenPrefix);
    m_shown.reserve(visible.size());
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const qsizetype end = TextLines::endLengthAt(visible, i);
        if (end == 0) {
            m_shown.append(endsBlock(visible[i]) ? QChar::ReplacementCharacter : visible[i]);
            continue;
        }
        if (end == 2)
            m_wideEnds.push_back(m_shown.size());
        m_shown.append(QChar::ParagraphSeparator);
        i += end - 1;
    }
}

qsizetype EditorText::filePosition(qsizetype shown) const
{
    const auto wideBefore = std::lower_bound(m_wideEnds.cbegin(), m_wideEnds.cend(), shown) - m_wideEnds.cbegin();
    return m_hiddenPrefix + shown + wideBefore;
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

void EditorText::replace(qsizetype position, qsizetype removed, QStringView inserted)
{
    position = std::clamp<qsizetype>(position, 0, m_shown.size());
    removed = std::clamp<qsizetype>(removed, 0, m_shown.size() - position);
    const qsizetype fileStart = filePosition(position);
    const qsizetype fileEnd = filePosition(position + removed);

    QString lineEnd;
    QString fileInserted;
    fileInserted.reserve(inserted.size());
    std::vector<qsizetype> newWideEnds;
    for (qsizetype i = 0; i < inserted.size(); ++i) {
        if (inserted[i] != QChar::ParagraphSeparator) {
            fileInserted.append(inserted[i]);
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

    const auto first = std::lower_bound(m_wideEnds.begin(), m_wideEnds.end(), position);
    const auto last = std::lower_bound(first, m_wideEnds.end(), position + removed);
    const qsizetype shift = inserted.size() - removed;
    std::for_each(last, m_wideEnds.end(), [shift](qsizetype &end) { end += shift; });
    const auto kept = m_wideEnds.erase(first, last);
    m_wideEnds.insert(kept, newWideEnds.cbegin(), newWideEnds.cend());
}

} // namespace qel
