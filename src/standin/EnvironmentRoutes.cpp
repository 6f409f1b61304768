/*
 * Answers for a project's development environment: the tools its machine has, the plan for those
 * it needs, and the installs the user approves. The handlers share the EnvironmentLink in the
 * project's workspace. The agent's heartbeat stores the host name and tool report, a rescan turns
 * that report into plan items, an approval marks the chosen items, and later status reads carry
 * them on to installed. No command is run here: an install is just a status text that changes. A
 * heartbeat leaves the plan alone, so a newer report shows in it only after another rescan.
 */
#include "standin/Routes.h"
#include "standin/StandInService.h"

#include "service/ServicePaths.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace qel::standin {
namespace {

const QString kStatusPath = ServicePaths::envStatus;
const QString kPlanPath = ServicePaths::envPlan;
const QString kAgentPath = ServicePaths::envAgent;

// What a target needs, in plan order. Tools without commands are installed by hand.
struct PlannedTool {
    // The lists in plannedTools fill these fields by position, so their order matters. The id is
    // matched with the report's "id" and with the "toolId" of an earlier plan item.
    QString id;
    QString label;
    // Only "required" counts towards the readiness in statusReply; an "optional" tool can stay
    // missing without being named there.
    QString priority;
    QString reason;
    QStringList commands;
};

QList<PlannedTool> plannedTools(const QString &target)
{
    // A target counts as web when it starts with "next" or is exactly "web"; any other, the empty
    // string included, falls through to the Flutter list.
    if (target.startsWith(u"next"_s) || target == u"web"_s) {
        return {{u"node"_s,
                 u"Node.js"_s,
                 u"required"_s,
                 u"Runs the Next.js dev server and builds"_s,
                 {u"brew install node"_s}},
                {u"npm"_s, u"npm"_s, u"required"_s, u"Installs the project's packages"_s, {u"brew install node"_s}},
                {u"git"_s, u"Git"_s, u"optional"_s, QString(), {u"brew install git"_s}}};
    }
    return {{u"flutter"_s,
             u"Flutter SDK"_s,
             u"required"_s,
             u"Builds and runs the Flutter app"_s,
             {u"brew install --cask flutter"_s}},
            {u"dart"_s, u"Dart SDK"_s, u"required"_s, u"Bundled with Flutter"_s, {u"brew install --cask flutter"_s}},
            {u"cocoapods"_s, u"CocoaPods"_s, u"required"_s, u"Links the iOS plugins"_s, {u"brew install cocoapods"_s}},
            {u"xcode"_s, u"Xcode"_s, u"required"_s, u"Install Xcode from the App Store"_s, {}},
            {u"git"_s, u"Git"_s, u"optional"_s, QString(), {u"brew install git"_s}},
            {u"java"_s, u"Java JDK"_s, u"optional"_s, u"Android builds"_s, {u"brew install openjdk@17"_s}}};
}

// The first entry with the id decides. A tool the report doesn't list counts as not installed, and
// so does every tool when the report is empty.
bool reportsInstalled(const QJsonArray &tools, const QString &id)
{
    for (const QJsonValue &tool : tools) {
        if (tool.toObject().value("id"_L1).toString() == id)
            return tool.toObject().value("installed"_L1).toBool();
    }
    return false;
}

// Gives an empty string when the plan has no such item, which buildPlan takes as not under way.
QString statusOf(const QJsonArray &items, const QString &id)
{
    for (const QJsonValue &item : items) {
        if (item.toObject().value("toolId"_L1).toString() == id)
            return item.toObject().value("status"_L1).toString();
    }
    return {};
}

// The plan for the target from the last report; an install already under way keeps its state.
QJsonArray buildPlan(const EnvironmentLink &link, const QString &target)
{
    QJsonArray items;
    // The target's list decides which items exist, so a change of target drops the items of the
    // old one. Git is in both lists under the same id, so its progress survives the change.
    for (const PlannedTool &tool : plannedTools(target)) {
        const QString earlier = statusOf(link.planItems, tool.id);
        const bool underWay = earlier == u"approved"_s || earlier == u"installing"_s || earlier == u"installed"_s;
        // The report wins, then earlier progress, then "pending". If git was "installing" and the
        // report lacks it, it stays "installing"; if the report has it installed, it becomes
        // "installed" at once. An earlier "installed" is kept even without the report's word,
        // because advanceInstalls can reach that state on its own.
        const QString status = reportsInstalled(link.tools, tool.id) ? u"installed"_s
                               : underWay                            ? earlier
                                                                     : u"pending"_s;
        items.append(QJsonObject{{u"toolId"_s, tool.id},
                                 {u"label"_s, tool.label},
                                 {u"priority"_s, tool.priority},
                                 {u"status"_s, status},
                                 {u"reason"_s, tool.reason},
                                 {u"commands"_s, QJsonArray::fromStringList(tool.commands)}});
    }
    return items;
}

// Each status read moves an approved install one step on: approved, installing, installed.
void advanceInstalls(EnvironmentLink &link)
{
    for (QJsonValueRef item : link.planItems) {
        QJsonObject entry = item.toObject();
        const QString status = entry.value("status"_L1).toString();
        // The else keeps this to one step a call: an item approved now reads "installing" after
        // the first call and "installed" after the second. Pending and installed items stay as
        // they are.
        if (status == u"approved"_s)
            entry.insert(u"status"_s, u"installing"_s);
        else if (status == u"installing"_s)
            entry.insert(u"status"_s, u"installed"_s);
        // toObject() gave a copy, so the changed entry has to be assigned back through the
        // reference to reach the plan.
        item = entry;
    }
}

QJsonObject statusReply(const EnvironmentLink &link)
{
    QJsonObject reply{{u"online"_s, link.online}, {u"report"_s, QJsonObject{{u"tools"_s, link.tools}}}};
    if (!link.hostName.isEmpty())
        reply.insert(u"hostName"_s, link.hostName);
    // Without plan items the reply has neither "plan" nor "readiness", so a client must cope with
    // both being absent.
    if (!link.planItems.isEmpty()) {
        QStringList missing;
        qsizetype required = 0;
        for (const QJsonValue &item : link.planItems) {
            const QJsonObject entry = item.toObject();
            if (entry.value("priority"_L1).toString() != u"required"_s)
                continue;
            ++required;
            // Whatever isn't yet "installed" counts as missing, an install in progress too. The
            // Flutter plan has four required tools; with flutter and dart installed, two labels
            // land in missing and the summary says "2 of 4 required tools ready".
            if (entry.value("status"_L1).toString() != u"installed"_s)
                missing.append(entry.value("label"_L1).toString());
        }
        reply.insert(u"plan"_s, QJsonObject{{u"items"_s, link.planItems}});
        reply.insert(
            u"readiness"_s,
            QJsonObject{{u"summary"_s, u"%1 of %2 required tools ready"_s.arg(required - missing.size()).arg(required)},
                        {u"missingRequired"_s, QJsonArray::fromStringList(missing)}});
    }
    return reply;
}

void registerStatus(StandInService &service)
{
    service.addRoute({"GET", kStatusPath}, [&service](const HttpRequest &request, HttpExchange *exchange) {
        Workspace *workspace = requireWorkspace(service, request, exchange, queriedProjectId(request));
        if (!workspace)
            return;
        // The step comes before the reply, so the first read after an approval already shows
        // "installing". The rescan route sends the same kind of reply but moves nothing on.
        advanceInstalls(workspace->environment);
        exchange->respond(jsonResponse(200, statusReply(workspace->environment)));
    });

    service.addRoute({"POST", kStatusPath, u"connect"_s},
                     [&service](const HttpRequest &request, HttpExchange *exchange) {
                         const QString projectId = jsonBody(request).value("projectId"_L1).toString();
                         if (!requireWorkspace(service, request, exchange, projectId))
                             return;
                         const EnvironmentLink &link = service.state().issueAgentTokens(projectId);
                         exchange->respond(jsonResponse(200, {{u"envToken"_s, link.envToken},
                                                              {u"nextToken"_s, link.nextToken},
                                                              {u"flutterToken"_s, link.flutterToken}}));
                     });

    service.addRoute(
        {"POST", kStatusPath, u"rescan-plan"_s}, [&service](const HttpRequest &request, HttpExchange *exchange) {
            const QJsonObject body = jsonBody(request);
            Workspace *workspace = requireWorkspace(service, request, exchange, body.value("projectId"_L1).toString());
            if (!workspace)
                return;
            EnvironmentLink &link = workspace->environment;
            // The default applies when the request has no target or one that isn't a string.
            // buildPlan reads the old items through link before the assignment replaces them,
            // which is how progress carries over.
            link.planItems = buildPlan(link, body.value("target"_L1).toString(u"flutter-ios"_s));
            exchange->respond(jsonResponse(200, statusReply(link)));
        });
}

void registerPlan(StandInService &service)
{
    service.addRoute(
        {"POST", kPlanPath, u"approve-selected"_s}, [&service](const HttpRequest &request, HttpExchange *exchange) {
            const QJsonObject body = jsonBody(request);
            Workspace *workspace = requireWorkspace(service, request, exchange, body.value("projectId"_L1).toString());
            if (!workspace)
                return;
            // A missing or malformed "toolIds" becomes an empty array: nothing is approved, and
            // the reply is still ok with an empty list.
            const QJsonArray ids = body.value("toolIds"_L1).toArray();
            QJsonArray approved;
            for (QJsonValueRef item : workspace->environment.planItems) {
                QJsonObject entry = item.toObject();
                // Ids that aren't in the plan are passed over, and an installed tool isn't sent
                // back to "approved". The reply lists just the ids that were marked here, so it
                // can be shorter than the request's list.
                if (ids.contains(entry.value("toolId"_L1)) && entry.value("status"_L1).toString() != u"installed"_s) {
                    entry.insert(u"status"_s, u"approved"_s);
                    approved.append(entry.value("toolId"_L1));
                }
                item = entry;
            }
            exchange->respond(jsonResponse(200, {{u"ok"_s, true}, {u"approved"_s, approved}}));
        });
}

// The heartbeat carries the environment agent's token, not a user's.
void registerHeartbeat(StandInService &service)
{
    service.addRoute({"POST", kAgentPath}, [&service](const HttpRequest &request, HttpExchange *exchange) {
        const QByteArray authorization = request.header("Authorization");
        // The scheme is matched with its exact case and one space; mid(7) then skips the seven
        // characters of "Bearer ". A header that is absent or of another scheme ends in the same
        // 401 as an unknown token.
        const std::optional<QString> projectId =
            authorization.startsWith("Bearer ")
                ? service.state().projectForEnvToken(QString::fromUtf8(authorization.mid(7)))
                : std::nullopt;
        if (!projectId) {
            exchange->respond(jsonResponse(401, {{u"error"_s, u"Unknown environment token"_s}}));
            return;
        }
        const QJsonObject body = jsonBody(request);
        // The token alone picks the project; the body isn't asked for a project id.
        EnvironmentLink &link = service.state().workspace(*projectId).environment;
        link.online = true;
        // Each heartbeat replaces the host name and the tools as a whole. A body without them
        // clears what the last one reported, so the agent has to send its full report every time.
        link.hostName = body.value("hostName"_L1).toString();
        link.tools = body.value("report"_L1).toObject().value("tools"_L1).toArray();
        exchange->respond({204, "application/json", QByteArray()});
    });
}

} // namespace

void registerEnvironmentRoutes(StandInService &service)
{
    registerStatus(service);
    registerPlan(service);
    registerHeartbeat(service);
}

} // namespace qel::standin
