#pragma once

#include "workspace/chat/ChatLine.h"
#include "workspace/chat/CompileRequest.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What a code-generation request sends to "/api/ai/compile" and how the pieces of its reply are
// read. Pure.
namespace qel::CompileProtocol {

// The files named in a prompt, at most 12: the known paths it contains (compared without letter
// case), in their order, then file names with a source extension as written, in text order.
QStringList pathsMentioned(const QString &text, const QStringList &known);

// The recent conversation a request carries: of the last 12 lines, the user and assistant ones,
// each {"role", "text"} with the text cut to its first 4000 characters.
QJsonArray chatHistory(const QList<ChatLine> &lines);

// The request body; "approvedPlan" only when the request has one.
QJsonObject requestBody(const QString &projectId, const CompileRequest &request, const QJsonArray &files,
                        const QJsonArray &history, bool stream);

// An answer event that only reports progress (it was sent with "append": true): short, or
// beginning with "[", "✓", "generation" or "autonomous". The text is already trimmed.
bool isProgressLine(const QString &trimmedText);

// A final explanation that says the answer was cut short ("incomplete JSON", "shorter prompt").
bool isTruncated(const QString &explanation);

// One file as the agents deliver it.
struct DeliveredFile {
    QString path; // as sent, not yet sanitised
    QString content;
};

// A {"path", "content"} object whose path and content are both texts; a file without a text
// content is not taken as an empty one. An explicit "" is an empty file.
std::optional<DeliveredFile> deliveredFile(const QJsonObject &object);

} // namespace qel::CompileProtocol
