/*
 * Turns a reply body into JSON objects: feed() parses the lines each chunk completes, and
 * finish(), called after the last chunk, parses what is left. An overflow is never reset, so both
 * return nothing from then on.
 */
#include "service/EventStreamReader.h"

#include "common/JsonRead.h"

#include <QJsonDocument>
#include <QString>

using namespace Qt::StringLiterals;

namespace qel {

EventStreamReader::EventStreamReader(qsizetype maxLineBytes) : m_maxLineBytes(maxLineBytes) {}

QList<QJsonObject> EventStreamReader::feed(QByteArrayView chunk)
{
    QList<QJsonObject> events;
    if (m_overflowed)
        return events;
    for (const QByteArray &line : m_lines.feed(chunk)) {
        // Events from earlier lines of this chunk are still returned; the long line and those
        // after it are dropped.
        if (line.size() > m_maxLineBytes) {
            m_overflowed = true;
            return events;
        }
        if (auto event = parseLine(line))
            events.append(std::move(*event));
    }
    // An unfinished line counts too, or one without a break could grow forever.
    m_overflowed = m_lines.pendingBytes() > m_maxLineBytes;
    return events;
}

QList<QJsonObject> EventStreamReader::finish()
{
    if (m_overflowed)
        return {};
    const auto rest = m_lines.finish();
    if (!rest)
        return {};
    if (auto event = parseLine(*rest))
        return {std::move(*event)};
    return {};
}

std::optional<QJsonObject> EventStreamReader::parseLine(QByteArrayView line)
{
    const QString text = QString::fromUtf8(line).trimmed();
    if (!text.startsWith("data:"_L1))
        return std::nullopt;
    // Skips the five characters of "data:", then at most one space: "data: {}" leaves "{}".
    QStringView payload = QStringView(text).mid(5);
    if (payload.startsWith(u' '))
        payload = payload.mid(1);
    if (payload.isEmpty() || payload == "[DONE]"_L1)
        return std::nullopt;

    QJsonParseError error;
    const QJsonDocument document = JsonRead::document(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace qel
