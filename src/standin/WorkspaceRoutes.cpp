/*
 * Serves a project's files, chat history and snapshots over HTTP. Each handler first passes
 * requireWorkspace(), which checks the bearer and the ownership and answers any failure itself; a
 * handler that gets nothing back must return without responding. GET requests name the project in
 * the query, the others in the JSON body. Handlers change the workspace held by the service's
 * state directly, or through its snapshot methods.
 */
#include "standin/Routes.h"
#include "standin/StandInService.h"

#include "service/ServicePaths.h"

#include <QJsonArray>
#include <QUrl>

#include <optional>

using namespace Qt::StringLiterals;

namespace qel::standin {
namespace {

const QString kFilesPath = u"/api/workspace/files"_s;
const QString kChatPath = ServicePaths::chat;

// The list under that key of a request body; answers 400 itself when it is none.
std::optional<QJsonArray> requireList(const QJsonObject &body, QLatin1StringView key, HttpExchange *exchange)
{
    const QJsonValue value = body.value(key);
    if (!value.isArray()) {
        exchange->respond(jsonResponse(400, {{u"error"_s, QString(key + u" must be a list"_s)}}));
        return std::nullopt;
    }
    return value.toArray();
}

// Keeps the order of the list, and filesFrom() reads the same two keys back.
QJsonArray filesJson(const QList<StoredFile> &files)
{
    QJsonArray records;
    for (const StoredFile &file : files)
        records.append(QJsonObject{{u"path"_s, file.path}, {u"content"_s, file.content}});
    return records;
}

// Records without a text path are dropped, as the service does.
QList<StoredFile> filesFrom(const QJsonArray &records)
{
    // A record that is no object turns into an empty one, has no path and is dropped. Missing or
    // non-text content becomes an empty string, and records with the same path are all kept.
    QList<StoredFile> files;
    for (const QJsonValue &record : records) {
        const QJsonValue path = record.toObject().value("path"_L1);
        if (path.isString())
            files.append({path.toString(), record.toObject().value("content"_L1).toString()});
    }
    return files;
}

// Sends the number of files and not their contents; a client restores them by passing the id to
// the "revert" action.
QJsonObject snapshotJson(const Snapshot &snapshot)
{
    return {{u"id"_s, snapshot.id},
            {u"label"_s, snapshot.label},
            {u"createdAt"_s, snapshot.createdAt},
            {u"fileCount"_s, snapshot.files.size()}};
}

// The handlers capture the service by reference, which holds because the service itself stores
// them.
void registerFiles(StandInService &service)
{
    service.addRoute({"GET", kFilesPath}, [&service](const HttpRequest &request, HttpExchange *exchange) {
        const Workspace *workspace = requireWorkspace(service, request, exchange, queriedProjectId(request));
        if (workspace)
            exchange->respond(jsonResponse(200, {{u"files"_s, filesJson(workspace->files)}}));
    });

    service.addRoute({"PUT", kFilesPath}, [&service](const HttpRequest &request, HttpExchange *exchange) {
        const QJsonObject body = jsonBody(request);
        Workspace *workspace = requireWorkspace(service, request, exchange, body.value("projectId"_L1).toString());
        // A null workspace means the failure has been answered already, so requireList() is
        // skipped to avoid a second response.
        const auto files = workspace ? requireList(body, "files"_L1, exchange) : std::nullopt;
        if (!files)
            return;
        // Replaces the whole list, so a file left out of the upload is gone. The count sent back
        // is of the records kept: three records, one of them without a path, give a fileCount of
        // 2.
        workspace->files = filesFrom(*files);
        exchange->respond(jsonResponse(200, {{u"ok"_s, true}, {u"fileCount"_s, workspace->files.size()}}));
    });
}

// The chat path carries the history and the snapshots; POST requests are told apart by "action".
void registerChat(StandInService &service)
{
    service.addRoute({"GET", kChatPath}, [&service](const HttpRequest &request, HttpExchange *exchange) {
        const Workspace *workspace = requireWorkspace(service, request, exchange, queriedProjectId(request));
        if (!workspace)
            return;
        // Follows the stored order, which is newest first.
        QJsonArray snapshots;
        for (const Snapshot &snapshot : workspace->snapshots)
            snapshots.append(snapshotJson(snapshot));
        exchange->respond(jsonResponse(200, {{u"messages"_s, workspace->messages}, {u"snapshots"_s, snapshots}}));
    });

    service.addRoute(
        {"POST", kChatPath, u"snapshot"_s}, [&service](const HttpRequest &request, HttpExchange *exchange) {
            const QJsonObject body = jsonBody(request);
            const QString projectId = body.value("projectId"_L1).toString();
            // Only the check matters here; takeSnapshot() finds the workspace by id.
            if (!requireWorkspace(service, request, exchange, projectId))
                return;
            // The default stands in for a missing or non-text label; an empty text is kept as it
            // is.
            const QString label = body.value("label"_L1).toString(u"Snapshot"_s);
            // The files come from the request and not from the workspace, so a snapshot can differ
            // from what is stored. A missing "files" is no error here and gives a snapshot of no
            // files, while PUT on the files path answers 400.
            const Snapshot &snapshot =
                service.state().takeSnapshot(projectId, label, filesFrom(body.value("files"_L1).toArray()));
            exchange->respond(jsonResponse(200, {{u"snapshot"_s, snapshotJson(snapshot)}}));
        });

    // Records the messages at the end of the history; elements that are no object are dropped.
    service.addRoute({"POST", kChatPath, u"append"_s}, [&service](const HttpRequest &request, HttpExchange *exchange) {
        const QJsonObject body = jsonBody(request);
        Workspace *workspace = requireWorkspace(service, request, exchange, body.value("projectId"_L1).toString());
        const auto messages = workspace ? requireList(body, "messages"_L1, exchange) : std::nullopt;
        if (!messages)
            return;
        // Messages are not compared with the history, so sending the same append twice records
        // them twice. An empty list is accepted and changes nothing.
        for (const QJsonValue &message : *messages) {
            if (message.isObject())
                workspace->messages.append(message);
        }
        exchange->respond(jsonResponse(200, {{u"ok"_s, true}}));
    });

    service.addRoute({"POST", kChatPath, u"revert"_s}, [&service](const HttpRequest &request, HttpExchange *exchange) {
        const QJsonObject body = jsonBody(request);
        const QString projectId = body.value("projectId"_L1).toString();
        if (!requireWorkspace(service, request, exchange, projectId))
            return;
        // Ownership has been settled by now, so this 404 concerns the snapshot alone and the files
        // are unchanged.
        if (!service.state().revertToSnapshot(projectId, body.value("snapshotId"_L1).toString())) {
            exchange->respond(jsonResponse(404, {{u"error"_s, u"Snapshot not found"_s}}));
            return;
        }
        // The reply does not carry the restored files; a client reads them with a GET on the files
        // path.
        exchange->respond(jsonResponse(200, {{u"ok"_s, true}}));
    });
}

} // namespace

QString queriedProjectId(const HttpRequest &request)
{
    // Fully decoded, so "a%20b" in the query is looked up as "a b". Without the parameter the id
    // is empty and goes through the same ownership check.
    return request.query.queryItemValue(u"projectId"_s, QUrl::FullyDecoded);
}

// The pointer leads into the state's hash table, so use it within the handler and do not keep it:
// adding or forgetting a workspace can invalidate it.
Workspace *requireWorkspace(StandInService &service, const HttpRequest &request, HttpExchange *exchange,
                            const QString &projectId)
{
    const auto email = service.requireUser(request, exchange);
    if (!email)
        return nullptr;
    // Checked before workspace() is called, since that would create an entry for whatever id the
    // request names. A project of another account and one that does not exist get the same answer.
    if (!service.state().ownsProject(*email, projectId)) {
        exchange->respond(jsonResponse(404, {{u"error"_s, u"Project not found"_s}}));
        return nullptr;
    }
    return &service.state().workspace(projectId);
}

void registerWorkspaceRoutes(StandInService &service)
{
    registerFiles(service);
    registerChat(service);
}

} // namespace qel::standin
