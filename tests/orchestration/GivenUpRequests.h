#pragma once

// Requests that change the project's files at the service, the ways the app comes to give one up
// while the service still takes it (late, at the stand-in's release), and a watch on the status
// that says the files are backed up.
#include "files/WorkspaceServiceTest.h"

#include "service/APIClient.h"
#include "service/ServicePaths.h"
#include "standin/StandInService.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ServiceFilesQueue.h"

#include <QObject>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

inline const standin::RouteKey kRepair{"POST", ServicePaths::workspaceRepair};

// What the user does whose request the service is slow to take.
enum class GivenUpAction { Revert, CloudRepair, Delete, NewFile, Import, Rename };

struct GivenUpRequest {
    const char *name;
    GivenUpAction action;
    standin::RouteKey key; // of the request given up on
};

inline void PrintTo(const GivenUpRequest &request, std::ostream *out)
{
    *out << request.name;
}

// How the app came to give the request up; the service takes it at the test's release all the same.
struct GivenUp {
    const char *name;
    standin::ScriptedReply reply;
};

// Short enough that a request held by the service runs out of time within a test's step.
inline constexpr ReplyTimeouts kGivenUpTimeouts{std::chrono::milliseconds(400), std::chrono::seconds(3)};

inline std::vector<GivenUpRequest> givenUpRequests()
{
    return {
        {"revert", GivenUpAction::Revert, kRevert},
        {"cloud_repair", GivenUpAction::CloudRepair, kRepair},
        {"delete", GivenUpAction::Delete, kUpload},
        {"new_file", GivenUpAction::NewFile, kUpload},
        {"import", GivenUpAction::Import, kUpload},
        // The user's tools rename a file and the explorer's reload takes it in.
        {"rename", GivenUpAction::Rename, kUpload},
    };
}

inline std::vector<GivenUp> waysOfGivingUp()
{
    using standin::ScriptedReply;
    const ScriptedReply gatewayPage = ScriptedReply::raw(502, "<html><h1>502 Bad Gateway</h1></html>", "text/html");
    return {{"time_out", ScriptedReply::held(ScriptedReply::route())},
            {"gateway_page", ScriptedReply::takenAnyway(gatewayPage, standin::Taken::AtNextRelease)},
            {"cut_reply", ScriptedReply::takenAnyway(ScriptedReply::cut(R"({"ok":true,"count":2})", 6),
                                                     standin::Taken::AtNextRelease)},
            {"dropped", ScriptedReply::takenAnyway(ScriptedReply::drop(), standin::Taken::AtNextRelease)}};
}

// The service's text at path, "<missing>" where it holds none.
inline QByteArray textAtService(const QList<standin::StoredFile> &service, const QString &path)
{
    const auto file = std::find_if(service.cbegin(), service.cend(),
                                   [&path](const standin::StoredFile &f) { return f.path == path; });
    return file == service.cend() ? QByteArray("<missing>") : file->content.toUtf8();
}

// Nothing unsaved, nothing on its way to the service or waiting to go, no request still open.
inline bool allSent(const FilesStore &files)
{
    const ServiceFilesQueue &queue = *files.serviceQueue();
    return !files.isDirty() && !queue.isBusy() && queue.waitingCount() == 0 && queue.unsettledFor().count() == 0;
}

// Every status that says the files are backed up, set or seen while the service lacked what the
// test asks of it.
class BackupClaimsWatch
{
public:
    BackupClaimsWatch(FilesStore &files, std::function<bool()> serviceHoldsIt)
        : m_files(files), m_serviceHoldsIt(std::move(serviceHoldsIt)),
          m_watching(QObject::connect(&files, &FilesStore::statusChanged, &files, [this] { look(); }))
    {
    }
    ~BackupClaimsWatch() { QObject::disconnect(m_watching); }
    BackupClaimsWatch(const BackupClaimsWatch &) = delete;
    BackupClaimsWatch &operator=(const BackupClaimsWatch &) = delete;

    void look()
    {
        const QString status = m_files.status();
        const bool claims = status.startsWith(u"Cloud backup · ") || status.startsWith(u"Partial cloud backup · ");
        if (claims && !m_serviceHoldsIt() && !m_early.contains(status))
            m_early.append(status);
    }
    // What was said too early, one status a line.
    std::string early() const { return m_early.join(u'\n').toStdString(); }
    bool anyEarly() const { return !m_early.isEmpty(); }

private:
    FilesStore &m_files;
    const std::function<bool()> m_serviceHoldsIt;
    QStringList m_early;
    const QMetaObject::Connection m_watching;
};

} // namespace qel::test
