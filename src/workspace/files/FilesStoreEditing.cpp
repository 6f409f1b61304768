// Editing the files in memory: the editor, the agents' files, the explorer and the new-path
// sheets, with the working copy and the service following.
#include "workspace/files/FilesStore.h"

#include "common/JsonRead.h"
#include "workspace/files/FilesSync.h"
#include "workspace/files/ProjectPath.h"
#include "workspace/files/XcodeDump.h"

#include <QCoro/QCoroFuture>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

constexpr QLatin1StringView kFolderMarkerName{".gitkeep"};

} // namespace

QCoro::Task<> FilesStore::save()
{
    co_await m_sync->save();
}

void FilesStore::updateSelected(const QString &text)
{
    updateFile(m_selectedPath, text);
}

void FilesStore::updateFile(const QString &path, const QString &text)
{
    const qsizetype index = path.isEmpty() ? -1 : indexOf(path);
    // A file not held has no text in the editor that could replace it; the same text is no edit.
    if (index < 0 || !m_files.at(index).isHeld())
        return;
    WorkspaceFileItem edited = m_files.at(index);
    edited.setContent(text);
    if (edited == m_files.at(index))
        return;
    replaceFile(index, edited);
    noteEdited(edited.path());
    setDirty(true);
    writeInBackground(edited);
    scheduleAutosave();
}

void FilesStore::applyRemoteFile(const QString &path, const QString &content, bool select)
{
    storeRemoteFile(path, content, select);
}

bool FilesStore::storeRemoteFile(const QString &path, const QString &content, bool select)
{
    // A reply that was on its way when the service lost the project brings nothing into it.
    if (m_onlyOnDisk)
        return false;
    const QString clean = ProjectPath::sanitize(path);
    if (clean.isEmpty())
        return false;
    if (ProjectPath::standsForFolder(clean, content) || m_index.hasFilesBelow(clean)) {
        // Where nothing stands yet: a file there is never swapped for a folder. A text for it is
        // kept aside all the same.
        makeFolderInBackground(clean);
        if (!ProjectPath::standsForFolder(clean, content))
            m_sync->keepFolderText(WorkspaceFileItem(clean, content));
        return false;
    }
    if (clean.toLower().endsWith(".dart"_L1) && looksLikeXcodeDump(content)) {
        setStatus(u"Rejected Xcode dump written to "_s + clean);
        return false;
    }

    const WorkspaceFileItem file(clean, content);
    // The first file held under the clean path or the raw one.
    const qsizetype asClean = indexOf(clean);
    const qsizetype asGiven = path == clean ? -1 : indexOf(path);
    const qsizetype existing = asClean < 0 || asGiven < 0 ? std::max(asClean, asGiven) : std::min(asClean, asGiven);
    if (existing >= 0)
        replaceFile(existing, file);
    else
        addFile(file);
    noteEdited(clean);
    scheduleTreeRebuild();
    expandParents(clean);
    if (select)
        selectFromAgents(clean);
    setDirty(true);
    writeInBackground(file, m_payloadTakenAt);
    scheduleAutosave();
    return true;
}

QCoro::Task<int> FilesStore::mergeAndSave(QJsonArray entries)
{
    if (m_onlyOnDisk)
        co_return 0;
    int applied = 0;
    std::optional<QString> firstPath;
    std::optional<QString> firstStored;
    for (const QJsonValue &value : std::as_const(entries)) {
        const QJsonObject entry = value.toObject();
        const auto path = JsonRead::string(entry, "path"_L1);
        if (!path)
            continue;
        ++applied;
        if (!firstPath)
            firstPath = ProjectPath::sanitize(*path);
        if (storeRemoteFile(*path, JsonRead::string(entry, "content"_L1, QString()), false) && !firstStored)
            firstStored = ProjectPath::sanitize(*path);
    }

    // The selection always names a file the store holds.
    if (firstPath && !firstPath->isEmpty() && indexOf(*firstPath) >= 0) {
        selectFromAgents(*firstPath);
        expandParents(*firstPath);
    } else if (firstStored) {
        selectFromAgents(*firstStored);
        expandParents(*firstStored);
    } else if (m_selectedPath.isEmpty()) {
        setSelectedPath(m_files.isEmpty() ? QString() : m_files.constFirst().path());
    }
    setDirty(true);
    co_await m_sync->save();
    co_return applied;
}

QString FilesStore::normalizePath(const QString &path)
{
    QString normalized = path.trimmed();
    normalized.replace(u'\\', u'/');
    qsizetype start = 0;
    qsizetype end = normalized.size();
    while (start < end && normalized.at(start) == u'/')
        ++start;
    while (end > start && normalized.at(end - 1) == u'/')
        --end;
    normalized = normalized.mid(start, end - start);
    // One left-to-right pass: three slashes in a row become two.
    normalized.replace("//"_L1, "/"_L1);
    return normalized;
}

QCoro::Task<bool> FilesStore::createFile(QString path, QString content)
{
    const RequestGuard guard(this);
    // A typed path passes the same rules as every other path before it reaches the disk.
    const QString clean = ProjectPath::sanitize(normalizePath(path));
    if (clean.isEmpty()) {
        setStatus(u"Invalid file path"_s);
        co_return false;
    }
    if (indexOf(clean) >= 0) {
        setStatus(u"File already exists"_s);
        setSelectedPath(clean);
        co_return false;
    }
    const WorkspaceFileItem file(clean, content);
    addFile(file);
    noteEdited(clean);
    setSelectedPath(clean);
    rebuildTree();
    expandParents(clean);
    setDirty(true);
    writeInBackground(file);
    const FilesSync::ListSync saved = co_await m_sync->save();
    if (guard.ownerAlive())
        setStatus(saved.report.statusOr(u"Created "_s + clean));
    co_return true;
}

QCoro::Task<bool> FilesStore::createFolder(QString path)
{
    const QString folder = ProjectPath::sanitize(normalizePath(path));
    if (folder.isEmpty()) {
        setStatus(u"Invalid folder path"_s);
        co_return false;
    }
    const QString marker = folder + u'/' + kFolderMarkerName;
    const QString below = folder + u'/';
    const bool exists = std::any_of(m_files.cbegin(), m_files.cend(), [&](const WorkspaceFileItem &file) {
        return file.path() == marker || file.path().startsWith(below);
    });
    if (exists) {
        expandParents(marker);
        setStatus(u"Folder ready"_s);
        co_return true;
    }
    const QString noContent;
    co_return co_await createFile(marker, noContent);
}

QCoro::Task<> FilesStore::deletePath(QString path, bool isFolder)
{
    const RequestGuard guard(this);
    if (path.isEmpty())
        co_return;
    const QString below = path + u'/';
    const auto removed = [&](const QString &candidate) {
        return candidate == path || (isFolder && candidate.startsWith(below));
    };
    QList<WorkspaceFileItem> kept = m_files;
    kept.removeIf([&removed](const WorkspaceFileItem &file) { return removed(file.path()); });
    noteEdited(path);
    for (const WorkspaceFileItem &file : std::as_const(m_files)) {
        if (removed(file.path()))
            noteEdited(file.path());
    }
    setFiles(std::move(kept));
    if (removed(m_selectedPath))
        setSelectedPath(m_files.isEmpty() ? QString() : m_files.constFirst().path());
    rebuildTree();
    setDirty(true);

    // What stands there leaves the disk for a backup folder; what a delete that fails leaves
    // there returns to memory with the save's pass over the disk.
    SyncReport report;
    QString done = u"Deleted"_s;
    if (m_sync->mayWriteWorkingCopy()) {
        // Named before the co_await (CONTRIBUTING.md).
        auto job = m_mirror->onDisk([path](const WorkingCopy &copy) { return copy.deleteIntoBackup(path); });
        const auto deleted = co_await job;
        if (!guard.ownerAlive())
            co_return;
        if (!deleted) {
            report.addFailure(deleted.error().message);
        } else if (!deleted->isEmpty()) {
            done = setAsideNote(*deleted);
            done.front() = done.front().toUpper();
            // What the user could not have seen is said until they have.
            if (!deleted->deletedUnseen.isEmpty())
                m_notice->addSetAside(*deleted);
        }
    }
    const FilesSync::ListSync saved = co_await m_sync->save();
    if (!guard.ownerAlive())
        co_return;
    report.add(saved.report);
    setStatus(report.statusOr(done));
}

void FilesStore::toggleFolder(const QString &path)
{
    QSet<QString> folders = m_expandedFolders;
    if (!folders.remove(path))
        folders.insert(path);
    setExpandedFolders(std::move(folders));
}

void FilesStore::expandParents(const QString &path)
{
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    QSet<QString> folders = m_expandedFolders;
    QString folder;
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        folder = folder.isEmpty() ? pieces.at(i) : folder + u'/' + pieces.at(i);
        folders.insert(folder);
    }
    setExpandedFolders(std::move(folders));
}

void FilesStore::replaceFile(qsizetype index, WorkspaceFileItem file)
{
    if (m_files.at(index) == file)
        return;
    const bool samePath = m_files.at(index).path() == file.path();
    m_files[index] = std::move(file);
    if (!samePath)
        m_index.rebuild(m_files);
    ++m_filesRevision;
    publishFilesChange();
}

void FilesStore::addFile(WorkspaceFileItem file)
{
    if (m_index.isSorted()) {
        // Into its place, with no pass over the list beyond moving the entries after it.
        const qsizetype place = m_index.insertionPoint(file.path());
        m_files.insert(place, std::move(file));
        m_index.noteInserted(place, m_files.at(place));
    } else {
        insertByPath(m_files, std::move(file));
        m_index.rebuild(m_files);
    }
    ++m_filesRevision;
    publishFilesChange();
}

QCoro::Task<> FilesStore::writeInBackground(WorkspaceFileItem file, std::optional<quint64> madeFrom)
{
    if (!m_sync->mayWriteWorkingCopy())
        co_return;
    const RequestGuard guard(this);
    const QString path = file.path();
    const std::shared_ptr<NewestWrites> newest = m_newestWrites;
    const quint64 number = newest->ask(path);
    auto job = m_mirror->onDisk([file = std::move(file), madeFrom, newest,
                                 number](const WorkingCopy &copy) -> std::optional<WorkingCopyResult<SetAsideFiles>> {
        if (!newest->isNewest(file.path(), number))
            return std::nullopt;
        return copy.writeFile(file, madeFrom);
    });
    const auto written = co_await job;
    newest->end(path, number);
    if (written && guard.ownerAlive())
        m_sync->reportWrite(path, *written);
}

void FilesStore::makeFolderInBackground(const QString &path)
{
    if (!m_sync->mayWriteWorkingCopy())
        return;
    const auto job = m_mirror->onDisk([path](const WorkingCopy &copy) { return copy.ensureDirectory(path); });
    Q_UNUSED(job)
}

} // namespace qel
