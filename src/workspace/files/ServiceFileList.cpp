#include "workspace/files/ServiceFileList.h"

#include "common/JsonRead.h"
#include "workspace/files/ProjectPath.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// The files of the reply's list, in its order. Each record leaves the parsed reply as its text is
// made, so that the reply shrinks while the texts grow: a whole project's texts are never held
// twice (the parsed reply keeps them as UTF-16 too), and the texts can take the memory it frees.
QList<WorkspaceFileItem> takeRecords(QJsonObject reply)
{
    QJsonArray records = reply.take("files"_L1).toArray();
    QList<WorkspaceFileItem> sent;
    sent.reserve(records.size());
    while (!records.isEmpty()) {
        const QJsonObject record = std::as_const(records).last().toObject();
        records.removeLast();
        if (auto path = JsonRead::string(record, "path"_L1))
            sent.append(WorkspaceFileItem(std::move(*path), JsonRead::string(record, "content"_L1, QString())));
    }
    std::reverse(sent.begin(), sent.end());
    return sent;
}

// The records that would be files by themselves but that other records lie below, each path once.
QList<WorkspaceFileItem> textsOverFolders(const QList<WorkspaceFileItem> &sent)
{
    const QSet<QString> folders = ProjectPath::parentFolders(sent);
    QList<WorkspaceFileItem> texts;
    QSet<QString> named;
    for (const WorkspaceFileItem &file : sent) {
        const QString clean = ProjectPath::sanitize(file.path());
        if (clean.isEmpty() || !folders.contains(clean) || named.contains(clean)
            || ProjectPath::standsForFolder(file.path(), file.content()))
            continue;
        named.insert(clean);
        texts.append(file.movedTo(clean));
    }
    return texts;
}

} // namespace

ServiceFileList ServiceFileList::from(QJsonObject reply)
{
    QList<WorkspaceFileItem> sent = takeRecords(std::move(reply));
    sortByPath(sent);

    // Of two records of one file, the one sent under the clean path wins; else the first.
    ServiceFileList cloud;
    QHash<QString, qsizetype> taken;
    QSet<QString> takenAsSent;
    for (const WorkspaceFileItem &file : ProjectPath::stripDirectoryMarkers(sent)) {
        const QString clean = ProjectPath::sanitize(file.path());
        const bool sentClean = file.path() == clean;
        const auto held = taken.constFind(clean);
        if (held == taken.cend()) {
            taken.insert(clean, cloud.files.size());
            cloud.files.append(file.movedTo(clean));
        } else if (sentClean && !takenAsSent.contains(clean)) {
            cloud.files[*held] = file.movedTo(clean);
        } else {
            continue;
        }
        if (sentClean)
            takenAsSent.insert(clean);
    }
    sortByPath(cloud.files);
    cloud.overFolders = textsOverFolders(sent);
    cloud.cleaned =
        cloud.files.size() != sent.size()
        || !std::equal(cloud.files.cbegin(), cloud.files.cend(), sent.cbegin(),
                       [](const WorkspaceFileItem &a, const WorkspaceFileItem &b) { return a.path() == b.path(); });
    return cloud;
}

} // namespace qel
