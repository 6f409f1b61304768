/*
 * Text since the last break gathers in a buffer across calls, and each break hands it out as a
 * line, empty if two breaks adjoin. A flag remembers a CR that ended a chunk, so "a\r" then "\nb"
 * gives one line.
 */
#include "common/LineSplitter.h"

#include <algorithm>
#include <utility>

namespace qel {

QList<QByteArray> LineSplitter::feed(QByteArrayView chunk)
{
    QList<QByteArray> lines;
    // Returning early keeps that flag for the next chunk that has bytes.
    if (chunk.isEmpty())
        return lines;
    const auto isBreak = [](char byte) { return byte == '\n' || byte == '\r'; };
    auto position = chunk.begin();
    if (m_afterCarriageReturn && position != chunk.end() && *position == '\n')
        ++position;
    m_afterCarriageReturn = false;

    while (position != chunk.end()) {
        const auto lineBreak = std::find_if(position, chunk.end(), isBreak);
        m_partial.append(position, lineBreak - position);
        if (lineBreak == chunk.end())
            break;
        lines.append(std::exchange(m_partial, {}));
        position = lineBreak + 1;
        if (*lineBreak == '\r') {
            if (position == chunk.end())
                m_afterCarriageReturn = true;
            else if (*position == '\n')
                ++position;
        }
    }
    return lines;
}

std::optional<QByteArray> LineSplitter::finish()
{
    // A stream begun afterwards may open with a LF that counts.
    m_afterCarriageReturn = false;
    if (m_partial.isEmpty())
        return std::nullopt;
    return std::exchange(m_partial, {});
}

} // namespace qel
