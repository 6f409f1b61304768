#pragma once

#include "common/LineSplitter.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace qel {

// Reads the body of a server-sent-event reply, in whatever chunks it arrives: every "data:" line
// that holds a JSON object is one event. Other fields, comments, blank lines, "[DONE]" and data
// that is no JSON object are skipped; lines are never joined.
class EventStreamReader final
{
public:
    // A line longer than maxLineBytes stops the reader (overflowed()) instead of filling memory.
    explicit EventStreamReader(qsizetype maxLineBytes);

    // The events of the lines this chunk completes; nothing once the reader has overflowed.
    QList<QJsonObject> feed(QByteArrayView chunk);
    bool overflowed() const { return m_overflowed; }
    // The event of a last line the body ended without a line break.
    QList<QJsonObject> finish();

    static std::optional<QJsonObject> parseLine(QByteArrayView line);

private:
    LineSplitter m_lines;
    qsizetype m_maxLineBytes;
    bool m_overflowed = false;
};

} // namespace qel
