/*
 * Builds the JSON body of a deploy request and the texts that go with its start, reply, failure
 * and offer. The functions hold no state: the caller passes the same mode to each of them, and the
 * token again wherever a text could quote it. Reply and failure texts are put together first and
 * go through withoutToken last, so whatever the service wrote is masked too.
 */
#include "workspace/orchestration/HostingProvision.h"

#include "common/JsonRead.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace qel::HostingProvision {
namespace {

// The hidden token in a text shown to the user.
const QString kMaskedToken = u"••••"_s;

} // namespace

QString modeName(DeployMode mode)
{
    switch (mode) {
    case DeployMode::Platform:
        return u"platform"_s;
    case DeployMode::UserVercel:
        return u"user_vercel"_s;
    case DeployMode::Request:
        return u"request"_s;
    }
    // The switch has no default, so a compiler can warn when a new mode is not handled; a value
    // outside the enum is undefined behaviour here.
    Q_UNREACHABLE();
    return {};
}

QString trimmedToken(const QString &typed)
{
    return typed.trimmed();
}

QJsonObject requestBody(const QString &projectId, DeployMode mode, const QString &trimmedToken)
{
    QJsonObject body{{u"projectId"_s, projectId}, {u"mode"_s, modeName(mode)}};
    // A token passed with another mode is dropped. An empty one is not turned down in the Vercel
    // mode: the body then carries an empty "vercelToken".
    if (mode == DeployMode::UserVercel)
        body.insert(u"vercelToken"_s, trimmedToken);
    return body;
}

QString address(const QJsonObject &reply)
{
    return JsonRead::firstString(reply, {"url"_L1, "deploymentUrl"_L1, "publicUrl"_L1}).value_or(QString());
}

QString replyText(DeployMode mode, const QJsonObject &reply, const QString &token)
{
    const std::optional<QString> message = JsonRead::string(reply, "message"_L1);
    QString text;
    switch (mode) {
    case DeployMode::Request:
        text = message.value_or(u"Hosting request received — Halvorn will provision when approved."_s);
        break;
    case DeployMode::Platform:
    case DeployMode::UserVercel: {
        const bool platform = mode == DeployMode::Platform;
        // An address wins over the service's message, and the message over the fixed text. A reply
        // with an empty "url" and a filled "publicUrl" counts as having no address, so its message
        // is shown.
        if (const QString chosen = address(reply); !chosen.isEmpty())
            text = (platform ? u"Hosted on Qel: "_s : u"Deployed to your Vercel: "_s) + chosen;
        else if (message)
            text = *message;
        else
            text = platform ? u"Hosting request started — watch status."_s : u"Deploy to your Vercel started."_s;
        break;
    }
    }
    return withoutToken(std::move(text), token);
}

QString failureText(DeployMode mode, const QString &error, const QString &token)
{
    // A hosting request that failed was not noted: it says so like the platform mode does.
    const QString prefix =
        mode == DeployMode::UserVercel ? u"User Vercel deploy failed: "_s : u"Hosting request failed: "_s;
    return withoutToken(prefix + error, token);
}

QString startLine(DeployMode mode)
{
    switch (mode) {
    case DeployMode::Platform:
        return logPrefix + u"Requesting Qel hosting…"_s;
    case DeployMode::UserVercel:
        return logPrefix + u"Deploying to your Vercel account…"_s;
    case DeployMode::Request:
        return logPrefix + u"Filing hosting request with Qel…"_s;
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<QString> snapshotLabel(DeployMode mode)
{
    switch (mode) {
    case DeployMode::Platform:
        return u"After Qel hosting request"_s;
    case DeployMode::UserVercel:
        return u"After user Vercel deploy"_s;
    case DeployMode::Request:
        return std::nullopt;
    }
    Q_UNREACHABLE();
    return std::nullopt;
}

// The match is exact, so the token has to be the trimmed one that was sent: "abc" turns "bad abc"
// into "bad ••••", while "abc" with a line break after it would match nothing there.
QString withoutToken(QString text, const QString &token)
{
    // Replacing an empty string would put the mask around every character of the text.
    if (!token.isEmpty())
        text.replace(token, kMaskedToken);
    return text;
}

QString offerText(const QString &frameworkLabel)
{
    // The empty entries become blank lines once joined.
    const QStringList lines{u"✓ "_s + frameworkLabel + u" succeeded locally on this computer."_s,
                            QString(),
                            u"Deploy is separate from Run. Choose:"_s,
                            u"1. Deploy to your own Vercel account (paste token in Deploy)"_s,
                            u"2. Request hosting from Qel / Halvorn"_s,
                            u"3. Stay local"_s,
                            QString(),
                            u"Use the Deploy button in the toolbar when ready."_s};
    return lines.join(u'\n');
}

} // namespace qel::HostingProvision
