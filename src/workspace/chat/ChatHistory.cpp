/*
 * Translates between the service's JSON messages and transcript lines. Writing stamps a message
 * with a fresh id and the UTC time; reading leaves out messages without text or a known role and
 * gives each line an id of its own, so a line can be found by id.
 */
#include "workspace/chat/ChatHistory.h"

#include "common/JsonRead.h"
#include "common/Uuid.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace qel::ChatHistory {

bool isKnownRole(const QString &role)
{
    return role == ChatLine::userRole || role == ChatLine::assistantRole || role == ChatLine::systemRole
           || role == ChatLine::activityRole;
}

QJsonObject chatMessage(const QString &role, const QString &text)
{
    return {{u"id"_s, newUuidText()},
            {u"role"_s, role},
            {u"text"_s, text},
            {u"createdAt"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
}

QList<ChatLine> linesFromReply(const QJsonObject &reply, QSet<QString> reservedIds)
{
    QList<ChatLine> lines;
    // A reply whose "messages" cannot be read gives an empty list, not an error.
    const auto messages = JsonRead::objectElements(reply.value("messages"_L1)).value_or(QList<QJsonObject>());
    for (const QJsonObject &message : messages) {
        const QString text = JsonRead::firstString(message, {"text"_L1, "content"_L1}).value_or(QString());
        const QString role = JsonRead::text(message, "role"_L1, ChatLine::assistantRole);
        if (text.isEmpty() || !isKnownRole(role))
            continue;
        QString id = JsonRead::text(message, "id"_L1).value_or(QString());
        // Of two messages with id "a" the first keeps it and the second gets a UUID.
        if (id.isEmpty() || reservedIds.contains(id))
            id = newUuidText();
        reservedIds.insert(id);
        lines.append(ChatLine{id, role, text});
    }
    return lines;
}

} // namespace qel::ChatHistory
