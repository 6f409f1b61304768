/*
 * Answers sign-in, session refresh, session validation and the release list from the state the
 * service object holds. The desktop routes and the token grants look up accounts and issue or
 * refresh sessions through that same state, but word their refusals differently: an "error" text
 * on one side, an "error_code" with a "msg" on the other. The JSON helpers at the end have
 * external linkage, so other route files can use them as well.
 */
#include "standin/Routes.h"
#include "standin/StandInService.h"

#include "service/AppConfigValues.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace qel::standin {
namespace {

// Sign-in and refresh answer with this same shape on both route families, so a change here reaches
// all four replies.
QJsonObject sessionReply(const IssuedSession &session)
{
    return {{u"access_token"_s, session.accessToken},
            {u"refresh_token"_s, session.refreshToken},
            {u"token_type"_s, u"bearer"_s},
            {u"user"_s, QJsonObject{{u"email"_s, session.email}}}};
}

// The service's own desktop sign-in, refresh and validation.
void registerDesktopAuth(StandInService &service)
{
    // The handlers keep a reference to the service, which must therefore outlive them.
    service.addJsonRoute({"POST", u"/api/auth/desktop"_s}, [&service](const HttpRequest &request) {
        const QJsonObject body = jsonBody(request);
        const QString email = body.value("email"_L1).toString().trimmed().toLower();
        const auto account = service.state().account(email);
        // An unknown account and a wrong password get the same answer. The password is checked
        // before the confirmation, so an unconfirmed account yields 403 only with the right
        // password and 401 otherwise.
        if (!account || account->password != body.value("password"_L1).toString())
            return jsonResponse(401, {{u"error"_s, u"Invalid login credentials"_s}});
        if (!account->confirmed)
            return jsonResponse(403, {{u"error"_s, u"Email not confirmed"_s}});
        return jsonResponse(200, sessionReply(service.state().issueSession(account->email)));
    });

    // Shares path and method with sign-in; the third part of the route key tells them apart.
    service.addJsonRoute({"POST", u"/api/auth/desktop"_s, u"refresh"_s}, [&service](const HttpRequest &request) {
        const QString refreshToken = jsonBody(request).value("refresh_token"_L1).toString();
        const auto session = service.state().refresh(refreshToken);
        if (!session)
            return jsonResponse(401, {{u"error"_s, u"Invalid refresh token"_s}});
        return jsonResponse(200, sessionReply(*session));
    });

    // Uses addRoute because requireUser() needs the exchange itself; when it yields no email, this
    // handler sends nothing of its own.
    service.addRoute({"GET", u"/api/auth/desktop"_s}, [&service](const HttpRequest &request, HttpExchange *exchange) {
        const auto email = service.requireUser(request, exchange);
        if (!email)
            return;
        exchange->respond(jsonResponse(200, {{u"ok"_s, true}, {u"user"_s, QJsonObject{{u"email"_s, *email}}}}));
    });
}

// The hosted authentication service's password and refresh-token grants.
void registerTokenGrants(StandInService &service)
{
    // The key is checked before anything else, whatever the grant. The grant type comes from the
    // query, the credentials from the JSON body.
    service.addJsonRoute({"POST", u"/auth/v1/token"_s}, [&service](const HttpRequest &request) {
        if (request.header("apikey") != QByteArrayLiteral(QEL_CONFIG_SUPABASE_ANON_KEY))
            return jsonResponse(401, {{u"message"_s, u"Invalid API key"_s}});
        const QJsonObject body = jsonBody(request);
        const QString grant = request.query.queryItemValue(u"grant_type"_s);
        if (grant == "password"_L1) {
            const QString email = body.value("email"_L1).toString().trimmed().toLower();
            const auto account = service.state().account(email);
            if (!account || account->password != body.value("password"_L1).toString())
                return jsonResponse(
                    400, {{u"error_code"_s, u"invalid_credentials"_s}, {u"msg"_s, u"Invalid login credentials"_s}});
            if (!account->confirmed)
                return jsonResponse(
                    400, {{u"error_code"_s, u"email_not_confirmed"_s}, {u"msg"_s, u"Email not confirmed"_s}});
            return jsonResponse(200, sessionReply(service.state().issueSession(account->email)));
        }
        // A refused refresh is a 400 here, where the desktop route answers 401.
        if (grant == "refresh_token"_L1) {
            const auto session = service.state().refresh(body.value("refresh_token"_L1).toString());
            if (!session)
                return jsonResponse(400, {{u"error_code"_s, u"refresh_token_not_found"_s},
                                          {u"msg"_s, u"Invalid Refresh Token: Refresh Token Not Found"_s}});
            return jsonResponse(200, sessionReply(*session));
        }
        // A missing grant_type reads as an empty string and ends up here too.
        return jsonResponse(400,
                            {{u"error_code"_s, u"unsupported_grant_type"_s}, {u"msg"_s, u"Unsupported grant type"_s}});
    });
}

// The version is read on each request, so a change to the state shows in the next reply.
void registerReleases(StandInService &service)
{
    service.addJsonRoute({"GET", u"/api/desktop/releases"_s}, [&service](const HttpRequest &) {
        const QJsonObject release{{u"version"_s, service.state().latestReleaseVersion},
                                  {u"platform"_s, u"macos_universal"_s}};
        return jsonResponse(200, {{u"releases"_s, QJsonArray{release}}});
    });
}

} // namespace

HttpResponse jsonResponse(int status, const QJsonObject &object)
{
    return {status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

// A body that is not valid JSON, or is not an object, becomes an empty object. Handlers then read
// its missing fields as empty strings instead of failing, so a malformed body is treated like one
// without fields.
QJsonObject jsonBody(const HttpRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

void registerAccountRoutes(StandInService &service)
{
    registerDesktopAuth(service);
    registerTokenGrants(service);
    registerReleases(service);
}

} // namespace qel::standin
