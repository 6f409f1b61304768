#pragma once

#include "workspace/chat/ChatLine.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

// The service's record of a project's conversation, as the chat reads and appends it. Pure.
namespace qel::ChatHistory {

// The roles a recorded message may have; a message with another role, or none, is not shown.
bool isKnownRole(const QString &role);

// One message for the history append: a new UUID text as "id", the role, the text unchanged and
// "createdAt", the time now in UTC to the second ("2024-05-01T09:30:00Z").
QJsonObject chatMessage(const QString &role, const QString &text);

// The transcript lines of a history reply's "messages", in order. A message is skipped when it is no
// object, has no text (its "text", else its "content") or an empty one, or has no known role. A line
// keeps the message's "id" unless that is missing, empty, among reservedIds or used by an earlier
// line: then it gets a new one, so ids stay unique in the transcript.
QList<ChatLine> linesFromReply(const QJsonObject &reply, QSet<QString> reservedIds = {});

} // namespace qel::ChatHistory
