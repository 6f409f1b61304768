#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace qel {

// How a web project is deployed: to the user's own Vercel account with a token they paste, by the
// service on its own hosting, or as a hosting request the service provisions once approved.
enum class DeployMode { Platform, UserVercel, Request };

// The deploy request and what the workspace says about its outcome. The Vercel token is a secret:
// it goes only into the request body, and every text made here for the chat and the terminal
// has it masked, even where the service echoes it back.
namespace HostingProvision {

// "platform", "user_vercel" or "request".
QString modeName(DeployMode mode);
// The token as the user meant it: white space and line breaks gone from both ends.
QString trimmedToken(const QString &typed);
// The request body; the token is sent only in the Vercel mode.
QJsonObject requestBody(const QString &projectId, DeployMode mode, const QString &trimmedToken = {});

// The deployment's address: the first of "url", "deploymentUrl" and "publicUrl" that holds a text,
// even an empty one; empty when none does.
QString address(const QJsonObject &reply);
// What the chat and the terminal say about a reply; in the request mode only the message counts.
QString replyText(DeployMode mode, const QJsonObject &reply, const QString &token = {});
// What they say about a failed request, with the error's sentence.
QString failureText(DeployMode mode, const QString &error, const QString &token = {});
// The terminal's line before the request is sent.
QString startLine(DeployMode mode);
// The label of the snapshot a successful deploy takes; none in the request mode.
std::optional<QString> snapshotLabel(DeployMode mode);
// The text with every occurrence of the token masked.
QString withoutToken(QString text, const QString &token);

// The chat line that offers the deploy choices after a successful local build of that kind.
QString offerText(const QString &frameworkLabel);

inline constexpr QLatin1StringView vercelTokenAccount{"vercel_token"};
inline constexpr QLatin1StringView blankTokenText{"Paste a Vercel token to deploy to your account."};
inline constexpr QLatin1StringView logPrefix{"[deploy] "};

} // namespace HostingProvision
} // namespace qel
