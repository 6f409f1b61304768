// The disk world's step of a request the app gave up on and the service takes late: a revert, a
// cloud repair, the explorer's delete, a new file, an import or a rename taken in by the explorer's
// reload, whose answer runs out of time or comes as a gateway's page, a cut or a dropped reply; then
// a newer line typed and saved; then the service takes the request. The service ends with the
// newest line, and no status says the files are backed up while it lacks it.
#include "DiskWorld.h"

#include "service/APIClientTesting.h"
#include "support/GivenUpTimeouts.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace qel::test {

namespace {

// Past the time an earlier request may still land, and the newer text's second going.
constexpr std::chrono::milliseconds kLateTakeBound = 60s;

} // namespace

bool DiskWorld::makeGivenUpRequest(GivenUpAction action, quint32 pick)
{
    switch (action) {
    case GivenUpAction::Revert: {
        std::optional<QCoro::Task<>> revert = beginRevert(pick);
        if (revert)
            awaitTask(std::move(*revert), kBigProjectBound);
        return revert.has_value();
    }
    case GivenUpAction::CloudRepair: {
        std::optional<QCoro::Task<>> repair = beginCloudRepair(pick);
        if (repair) {
            const QByteArray repaired = standIn().state().workspace(u"p1"_s).repair.files.constFirst().content.toUtf8();
            awaitTask(std::move(*repair), kLateTakeBound);
            // A repair whose answer never came leaves the project as it was: its text reaches the
            // service only with the late take, and the newer backup may rightly replace it there.
            supersede(repaired);
        }
        standIn().state().workspace(u"p1"_s).repair = {};
        return repair.has_value();
    }
    case GivenUpAction::Delete: {
        const bool shown = !store().files().isEmpty();
        deleteInExplorer(pick);
        return shown;
    }
    case GivenUpAction::NewFile:
    case GivenUpAction::Import: {
        const QFileInfo folder(root + u"/lib"_s);
        if (folder.exists() && (!folder.isDir() || folder.isSymLink()))
            return false;
        const QByteArray text = newText(action == GivenUpAction::NewFile ? "made in the explorer" : "imported");
        const QString path = u"lib/given_up_%1.dart"_s.arg(m_texts);
        m_outsideTexts.insert(text);
        if (action == GivenUpAction::NewFile) {
            awaitTask(store().createFile(path, QString::fromUtf8(text)));
        } else {
            putFile(root, path, text);
            awaitTask(store().importLocalPaths({path}, root));
        }
        return true;
    }
    case GivenUpAction::Rename: {
        // The user's tools rename a file; the explorer's reload takes the working copy in and backs it up.
        const QStringList before = projectFiles();
        changeOnDisk({DiskStep::Kind::Rename, pick});
        const bool renamed = projectFiles() != before;
        awaitTask(store().reloadFromLocal(true));
        return renamed;
    }
    }
    return false;
}

std::optional<std::string> DiskWorld::takeRequestLate(quint32 pick)
{
    // Nothing goes out for a project the service no longer has.
    if (store().onlyOnDisk() || heldFiles().isEmpty())
        return std::nullopt;
    const std::vector<GivenUpRequest> requests = givenUpRequests();
    const std::vector<GivenUp> ways = waysOfGivingUp();
    const GivenUpRequest &request = requests.at(pick % requests.size());
    const GivenUp &way = ways.at(pick / requests.size() % ways.size());
    const quint32 rest = pick / quint32(requests.size() * ways.size());
    const APIClientTesting::ScopedRequestTimeouts shortened(givenUpTimeouts(kGivenUpTimeouts));

    const int sentBefore = count(request.key);
    standIn().enqueue(request.key, way.reply);
    const bool made = makeGivenUpRequest(request.action, rest);
    settle();
    const std::string what = std::string("the ") + request.name;
    if (count(request.key) == sentBefore) {
        standIn().clearScripts();
        return made ? std::optional<std::string>(what + " sent nothing") : std::nullopt;
    }
    const std::string said = what + " given up on (" + way.name + ")";

    // The newer line, typed into a file memory holds now and saved. Where a link, a folder or an
    // unreadable file stands on disk the save rightly keeps the line aside, and the service holds
    // what the disk holds: the line is typed where the disk has a file it can take.
    QList<WorkspaceFileItem> held = heldFiles();
    const QStringList onDisk = readableProjectFiles();
    held.removeIf([&onDisk](const WorkspaceFileItem &file) { return !onDisk.contains(file.path()); });
    if (held.isEmpty()) {
        standIn().releaseHeld();
        return std::nullopt;
    }
    const WorkspaceFileItem &typedInto = held.at(qsizetype(rest % held.size()));
    const QString path = typedInto.path();
    supersede(typedInto.contentUtf8());
    const QByteArray newest = newText("typed after a request given up on");
    m_outsideTexts.insert(newest);
    const auto serviceHoldsNewest = [this, &path, &newest] {
        return textAtService(standIn().state().workspace(u"p1"_s).files, path) == newest;
    };
    BackupClaimsWatch claims(store(), serviceHoldsNewest);
    store().updateFile(path, QString::fromUtf8(newest));
    awaitTask(store().save());
    const QString afterSave = store().status();

    // The service takes the request given up on now, after the newer save.
    standIn().releaseHeld();
    const bool ended = waitUntil(
        [&] {
            claims.look();
            return allSent(store()) && serviceHoldsNewest();
        },
        kLateTakeBound);
    settle();
    if (afterSave.startsWith(u"Cloud backup · "_s))
        return "after " + said + ", the newer save said \"" + afterSave.toStdString() + "\" while it could still land";
    if (claims.anyEarly())
        return "after " + said + ", said while the service lacked the newest line: " + claims.early();
    if (!ended)
        return "after " + said + ", the service did not end with the newest line of " + path.toStdString() + ": "
               + textAtService(standIn().state().workspace(u"p1"_s).files, path).toStdString();
    if (store().isDirty() || store().onlyOnDisk())
        return std::nullopt;
    if (auto differ = copiesDiffer())
        return "once " + said + " was taken late and nothing was left unsaved: " + *differ;
    return std::nullopt;
}

} // namespace qel::test
