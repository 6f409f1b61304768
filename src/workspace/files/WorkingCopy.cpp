#include "workspace/files/WorkingCopy.h"

#include "common/FileIO.h"
#include "workspace/files/ProjectPath.h"
#include "workspace/files/WorkingCopyBackups.h"
#include "workspace/files/WorkingCopyInternals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace qel {

using namespace WorkingCopyParts;

DiskEntry DiskEntry::at(const QString &absolutePath)
{
    struct stat info {
    };
    if (::lstat(QFile::encodeName(absolutePath).constData(), &info) != 0)
        return {};
    if (S_ISREG(info.st_mode))
        return {Kind::File, DiskStat::of(info)};
    if (S_ISDIR(info.st_mode))
        return {Kind::Folder, {}};
    return {S_ISLNK(info.st_mode) ? Kind::Link : Kind::Other, {}};
}

namespace WorkingCopyParts {

fs::path fsPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

bool existsWithoutFollowing(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

WorkingCopyError refused(QString message)
{
    return {WorkingCopyError::Kind::Refused, std::move(message)};
}

WorkingCopyError fileSystemError(const QString &message, const std::error_code &code)
{
    const bool conflict =
        code == std::errc::not_a_directory || code == std::errc::is_a_directory || code == std::errc::file_exists;
    return {conflict ? WorkingCopyError::Kind::DirectoryConflict : WorkingCopyError::Kind::Failed,
            message + u": "_s + QString::fromLocal8Bit(code.message())};
}

WorkingCopyError failedAfter(WorkingCopyError error, const SetAsideFiles &aside)
{
    // Nothing leaves the working copy unnamed, even when the write failed.
    if (const QString note = setAsideNote(aside); !note.isEmpty())
        error.message += u" · "_s + note;
    error.setAside = aside;
    return error;
}

WorkingCopyError withWhyNoBackup(WorkingCopyError error, const QString &root)
{
    if (const QString why = WorkingCopyBackups::whyNone(root); !why.isEmpty() && !error.message.contains(why))
        error.message += u" — "_s + why;
    return error;
}

ChainCheck checkChain(const QString &root, QString &resolvedRoot, const QStringList &segments, qsizetype length)
{
    ChainCheck check;
    QString probe = root;
    for (qsizetype i = 0; i < length; ++i) {
        probe += u'/' + segments.at(i);
        struct stat info {
        };
        if (::lstat(QFile::encodeName(probe).constData(), &info) != 0)
            break;
        ++check.existing;
        if (S_ISLNK(info.st_mode)) {
            check.throughLink = true;
        } else if (!S_ISDIR(info.st_mode)) {
            check.fileInPath = true;
            break;
        }
    }
    if (!check.throughLink)
        return check;
    // Only a link can lead elsewhere: where the chain really lands decides what the text alone
    // cannot settle ("self/.qel/x" with "self -> ." reaches the checkout record).
    if (resolvedRoot.isEmpty())
        resolvedRoot = QFileInfo(root).canonicalFilePath();
    const QString resolved = QFileInfo(root + u'/' + segments.first(check.existing).join(u'/')).canonicalFilePath();
    if (resolved.isEmpty() || resolvedRoot.isEmpty()
        || (resolved != resolvedRoot && !resolved.startsWith(resolvedRoot + u'/'))) {
        check.outside = true;
        return check;
    }
    const QStringList real =
        resolved.mid(resolvedRoot.size() + 1).split(u'/', Qt::SkipEmptyParts) + segments.mid(check.existing);
    if (!real.isEmpty() && ProjectPath::isReservedFirstSegment(real.constFirst())) {
        check.reservedRealSegment = real.constFirst();
    } else {
        const auto git = std::find_if(real.cbegin(), real.cend(),
                                      [](const QString &segment) { return ProjectPath::isRepositoryFolder(segment); });
        if (git != real.cend())
            check.reservedRealSegment = *git;
    }
    return check;
}

DiskBytes readBytesUpTo(const QString &absolutePath, const DiskStat &stat, qint64 maxBytes)
{
    if (stat.size > maxBytes) {
        QFile file(absolutePath);
        return {std::nullopt, !file.open(QIODevice::ReadOnly)};
    }
    auto read = FileIO::readRegularFile(absolutePath, maxBytes);
    if (!read)
        return {std::nullopt, true};
    return {std::move(read).value(), false};
}

} // namespace WorkingCopyParts

namespace {

std::optional<WorkingCopyError> landingRefusal(const QString &clean, const ChainCheck &check)
{
    if (check.outside)
        return refused(u"Refused %1: it leads outside the working copy"_s.arg(clean));
    if (!check.reservedRealSegment.isEmpty())
        return refused(u"Refused %1: it leads into %2"_s.arg(clean, check.reservedRealSegment));
    return std::nullopt;
}

} // namespace

WorkingCopy::WorkingCopy(const QString &rootPath) : m_root(rootPath.isEmpty() ? QString() : QDir::cleanPath(rootPath))
{
}

WorkingCopy::WorkingCopy(const QString &rootPath, std::shared_ptr<DiskStamps> stamps) : WorkingCopy(rootPath)
{
    m_stamps = std::move(stamps);
}

QString WorkingCopy::unavailableText()
{
    return u"No local working copy — the project id cannot be used as a folder name"_s;
}

WorkingCopyResult<QString> WorkingCopy::locate(const QString &path) const
{
    auto placed = place(path, Reach::Target);
    if (!placed)
        return Unexpected(std::move(placed).error());
    return placed->absolute;
}

std::optional<QString> WorkingCopy::relativeFolder(const QString &absoluteFolder) const
{
    if (!isValid() || absoluteFolder.isEmpty())
        return std::nullopt;
    const auto below = [](const QString &folder, const QString &root) -> std::optional<QString> {
        if (folder == root)
            return QString();
        if (folder.startsWith(root + u'/'))
            return folder.mid(root.size() + 1);
        return std::nullopt;
    };
    if (auto relative = below(QDir::cleanPath(absoluteFolder), m_root))
        return relative;
    // The same folders reached through a symlink (a home folder that is a link, for one).
    const QString resolvedRoot = QFileInfo(m_root).canonicalFilePath();
    const QString resolved = QFileInfo(absoluteFolder).canonicalFilePath();
    if (resolvedRoot.isEmpty() || resolved.isEmpty())
        return std::nullopt;
    return below(resolved, resolvedRoot);
}

WorkingCopyResult<WorkingCopy::Place> WorkingCopy::place(const QString &path, Reach reach) const
{
    if (!isValid())
        return Unexpected(refused(unavailableText()));
    const QString clean = ProjectPath::sanitize(path);
    if (clean.isEmpty())
        return Unexpected(refused(u"Refused unsafe path: %1"_s.arg(path)));
    const QStringList segments = clean.split(u'/');
    QString resolvedRoot;
    const ChainCheck folders = checkChain(m_root, resolvedRoot, segments, segments.size() - 1);
    if (auto refusal = landingRefusal(clean, folders))
        return Unexpected(std::move(*refusal));
    Place placed{clean, m_root + u'/' + clean};
    placed.throughLink = folders.throughLink;
    placed.fileInPath = folders.fileInPath;
    placed.isLink = !folders.fileInPath && DiskEntry::at(placed.absolute).kind == DiskEntry::Kind::Link;
    // A link there is read and located where it leads, which must be inside too.
    if (reach == Reach::Target && placed.isLink) {
        if (auto refusal = landingRefusal(clean, checkChain(m_root, resolvedRoot, segments, segments.size())))
            return Unexpected(std::move(*refusal));
    }
    return placed;
}

WorkingCopyResult<WorkingCopy::Place> WorkingCopy::placeInBatch(const QString &path, Batch &batch) const
{
    if (!isValid())
        return Unexpected(refused(unavailableText()));
    const QString clean = ProjectPath::sanitize(path);
    if (clean.isEmpty())
        return Unexpected(refused(u"Refused unsafe path: %1"_s.arg(path)));
    Place placed{clean, m_root + u'/' + clean};
    const qsizetype slash = clean.lastIndexOf(u'/');
    if (slash > 0) {
        const QString folder = clean.left(slash);
        auto known = batch.checks.constFind(folder);
        if (known == batch.checks.cend()) {
            const QStringList segments = clean.split(u'/');
            known = batch.checks.insert(folder, checkChain(m_root, batch.resolvedRoot, segments, segments.size() - 1));
        }
        // Nothing is ever written where a link leads, inside or not: no refusal is needed.
        placed.throughLink = known->throughLink;
        placed.fileInPath = known->fileInPath;
    }
    return placed;
}

WorkingCopyResult<Done> WorkingCopy::makeRoot() const
{
    if (!isValid())
        return Unexpected(refused(unavailableText()));
    std::error_code code;
    fs::create_directories(fsPath(m_root), code);
    if (code)
        return Unexpected(fileSystemError(u"Cannot create folder %1"_s.arg(m_root), code));
    return Done{};
}

WorkingCopyResult<Done> WorkingCopy::makeParentFolders(const QString &cleanPath, Batch *batch) const
{
    // A batch has made the root before its first file.
    if (!batch) {
        if (auto root = makeRoot(); !root)
            return root;
    }
    QStringList segments = cleanPath.split(u'/');
    segments.removeLast();
    QString relative;
    for (const QString &segment : std::as_const(segments)) {
        relative = relative.isEmpty() ? segment : relative + u'/' + segment;
        if (batch && batch->folders.contains(relative))
            continue;
        const QString folder = m_root + u'/' + relative;
        DiskEntry entry = DiskEntry::at(folder);
        if (entry.kind == DiskEntry::Kind::Missing) {
            std::error_code code;
            fs::create_directory(fsPath(folder), code);
            // Made by someone else meanwhile: what it is decides.
            if (code && code != std::errc::file_exists)
                return Unexpected(fileSystemError(u"Cannot create folder %1"_s.arg(relative), code));
            entry = DiskEntry::at(folder);
        }
        // What stands in the way stays where it is.
        if (entry.kind != DiskEntry::Kind::Folder)
            return Unexpected(
                WorkingCopyError{WorkingCopyError::Kind::DirectoryConflict,
                                 u"Cannot create folder %1: something else stands there"_s.arg(relative)});
        if (batch)
            batch->folders.insert(relative);
    }
    return Done{};
}

WorkingCopyResult<SetAsideFiles> WorkingCopy::ensureDirectory(const QString &path, bool movingFileAside) const
{
    auto placed = place(path, Reach::Target);
    if (!placed)
        return Unexpected(std::move(placed).error());
    SetAsideFiles aside;
    // Nothing is made where a link leads, and a file in the path stays.
    if (placed->throughLink || placed->fileInPath)
        return aside;
    const DiskEntry entry = DiskEntry::at(placed->absolute);
    if (entry.kind == DiskEntry::Kind::Folder)
        return aside;
    if (entry.kind != DiskEntry::Kind::Missing) {
        if (!movingFileAside)
            return aside;
        moveAside({placed->clean}, EmptiedFolders::Keep, aside, &SetAsideFiles::replaced);
        if (!aside.stayed.isEmpty())
            return Unexpected(
                failedAfter(WorkingCopyError{WorkingCopyError::Kind::Failed,
                                             u"Cannot move %1 aside to make a folder there"_s.arg(placed->clean)},
                            aside));
    }
    if (auto parents = makeParentFolders(placed->clean); !parents)
        return Unexpected(std::move(parents).error());
    std::error_code code;
    fs::create_directory(fsPath(placed->absolute), code);
    if (code && !QFileInfo(placed->absolute).isDir())
        return Unexpected(fileSystemError(u"Cannot create folder %1"_s.arg(placed->clean), code));
    return aside;
}

WorkingCopyResult<Done> WorkingCopy::deletePath(const QString &path) const
{
    auto placed = place(path, Reach::Parent);
    if (!placed)
        return Unexpected(std::move(placed).error());
    if (!existsWithoutFollowing(placed->absolute))
        return Done{};
    // remove_all removes a symlink itself and never descends through one.
    std::error_code code;
    fs::remove_all(fsPath(placed->absolute), code);
    if (code)
        return Unexpected(fileSystemError(u"Cannot delete %1"_s.arg(placed->clean), code));
    // Removed here: no pass over the disk may take it for a file removed by anything else.
    forgetStamp(placed->clean);
    return Done{};
}

WorkingCopyResult<SetAsideFiles> WorkingCopy::materialize(const QList<WorkspaceFileItem> &files, bool prune,
                                                          ListSource source, std::optional<quint64> stampsUpTo) const
{
    return materializeInto(files, prune, {source, stampsUpTo}, SetAsideFiles());
}

WorkingCopyResult<SetAsideFiles> WorkingCopy::restore(const QList<WorkspaceFileItem> &list) const
{
    return materializeInto(list, false, {ListSource::Restore}, setAsideForRevert(list));
}

WorkingCopyResult<SetAsideFiles> WorkingCopy::materializeInto(const QList<WorkspaceFileItem> &files, bool prune,
                                                              const ListOrigin &origin, SetAsideFiles aside) const
{
    const qint64 began = fileClockNowNs();
    if (auto root = makeRoot(); !root) {
        WorkingCopyError error = std::move(root).error();
        for (const WorkspaceFileItem &file : files) {
            const QString clean = ProjectPath::sanitize(file.path());
            if (error.kind != WorkingCopyError::Kind::Refused && file.isHeld() && !clean.isEmpty())
                error.failedFiles.insert(clean, error.message);
        }
        return Unexpected(std::move(error));
    }
    const std::vector<bool> unedited =
        origin.source == ListSource::Memory ? stampedAsTheyAre(files) : std::vector<bool>();
    if (!prune && !unedited.empty() && std::all_of(unedited.cbegin(), unedited.cend(), [](bool is) { return is; })) {
        settleSwappedOut(aside, began);
        return aside;
    }
    const QSet<QString> folders = ProjectPath::parentFolders(files);
    QSet<QString> kept;
    Batch batch;
    // One file that cannot be written does not keep the others from the disk.
    std::optional<WorkingCopyError> firstError;
    QHash<QString, QString> failedFiles;
    const auto fail = [&firstError, &failedFiles](WorkingCopyError error) {
        failedFiles.insert(error.failedFiles);
        if (!firstError)
            firstError = std::move(error);
    };

    for (qsizetype i = 0; i < files.size(); ++i) {
        const WorkspaceFileItem &file = files.at(i);
        // Memory's text of it is what this program last wrote or read there: whatever the disk
        // holds now stays (a change made there is memory's to take in), so it needs no look.
        if (!unedited.empty() && unedited.at(std::size_t(i)) && !prune)
            continue;
        // Refused paths are passed over.
        const auto placed = placeInBatch(file.path(), batch);
        if (!placed)
            continue;
        // Whatever is on disk is the whole file: keep it, and keep the prune away from it. The
        // same for a file that could not be written.
        kept.insert(placed->clean);
        if (!file.isHeld())
            continue;
        // A list here holds files (markers were stripped before): only an entry that others lie
        // below, or that says so, becomes a folder, where nothing else stands.
        if (folders.contains(placed->clean) || file.path().trimmed().endsWith(u'/')) {
            if (!placed->throughLink && !placed->fileInPath
                && DiskEntry::at(placed->absolute).kind == DiskEntry::Kind::Missing) {
                if (auto made = ensureDirectory(placed->clean); !made)
                    fail(std::move(made).error());
                batch.forget();
            }
            continue;
        }
        auto pending = prepare(*placed, file, judge(*placed, file, origin), aside, &batch);
        if (!pending) {
            failedFiles.insert(placed->clean, pending.error().message);
            fail(std::move(pending).error());
        } else if (*pending)
            batch.written.push_back(std::move(**pending));
    }

    if (auto finished = finishBatch(batch, origin, aside); !finished)
        fail(std::move(finished).error());
    for (const NotWritten &notWritten : std::as_const(aside.notWritten))
        kept.remove(notWritten.path);
    if (!firstError && prune)
        this->prune(kept, aside);
    if (firstError) {
        // What stands where a list's text could not go is kept aside when memory's text is written
        // there later.
        if (origin.source != ListSource::Memory && m_stamps) {
            m_stamps->with([&failedFiles](StampTable &table) {
                for (auto it = failedFiles.cbegin(); it != failedFiles.cend(); ++it)
                    table.markListTextOver(it.key());
            });
        }
        firstError->failedFiles = std::move(failedFiles);
        return Unexpected(failedAfter(withWhyNoBackup(std::move(*firstError), m_root), aside));
    }
    settleSwappedOut(aside, began);
    // What the file system still has to finish of a list's write is finished here, where the list
    // is awaited anyway: otherwise the next keystroke's autosave waits for it in its own sync.
    if (!batch.written.empty())
        FileIO::syncFileSystem(m_root);
    return aside;
}

WorkingCopyResult<Done> WorkingCopy::finishBatch(Batch &batch, const ListOrigin &origin, SetAsideFiles &aside) const
{
    if (batch.written.empty())
        return Done{};
    // Every new content is on disk before any of them replaces a file: a crash leaves each file
    // old or new.
    if (auto synced = FileIO::syncFileSystem(m_root); !synced) {
        WorkingCopyError error{WorkingCopyError::Kind::Failed, synced.error()};
        for (const Pending &file : batch.written) {
            QFile::remove(file.temporary);
            error.failedFiles.insert(file.place.clean, error.message);
        }
        return Unexpected(std::move(error));
    }
    std::optional<WorkingCopyError> firstError;
    QHash<QString, QString> failedFiles;
    for (const Pending &file : batch.written) {
        std::optional<WorkingCopyError> failed;
        auto moved = replace(file, origin.source, aside);
        if (!moved) {
            failed = std::move(moved).error();
        } else if (!*moved) {
            // The disk changed since the file was judged: judged again, on its own.
            auto again = writeOne(file.place, file.file, origin, aside);
            if (!again)
                failed = std::move(again).error();
        }
        if (!failed)
            continue;
        failedFiles.insert(file.place.clean, failed->message);
        if (!firstError)
            firstError = std::move(failed);
    }
    // The renames last as the contents before them do.
    if (auto synced = FileIO::syncFileSystem(m_root); !synced && !firstError)
        firstError = WorkingCopyError{WorkingCopyError::Kind::Failed, synced.error()};
    if (firstError) {
        firstError->failedFiles = std::move(failedFiles);
        return Unexpected(std::move(*firstError));
    }
    return Done{};
}

std::vector<bool> WorkingCopy::stampedAsTheyAre(const QList<WorkspaceFileItem> &files) const
{
    if (!m_stamps)
        return {};
    std::vector<bool> unedited(std::size_t(files.size()), false);
    m_stamps->with([&](const StampTable &table) {
        for (qsizetype i = 0; i < files.size(); ++i) {
            const WorkspaceFileItem &file = files.at(i);
            const DiskStamp *stamp = file.isHeld() ? table.find(file.path()) : nullptr;
            unedited[std::size_t(i)] = stamp && stamp->holds(file.contentUtf8()).value_or(false);
        }
    });
    return unedited;
}

void WorkingCopy::prune(const QSet<QString> &kept, SetAsideFiles &aside) const
{
    const PreservedTrees preserved = preservedTrees();
    QStringList leaving;
    walkWorkingCopy(m_root, [&](const WalkEntry &entry) {
        const QString &path = entry.relativePath;
        if (preserved.contains(path))
            return WalkStep::SkipChildren;
        if (entry.info.isSymLink() || !entry.info.isFile())
            return WalkStep::Continue;
        if (kept.contains(path) || ProjectPath::isProtectedFrameworkPath(path) || !ProjectPath::isSourceLike(path))
            return WalkStep::Continue;
        // What no backup could have carried (not text, or a name no project path may have) is not
        // the list's to remove, and what cannot be read here is left as it is.
        if (ProjectPath::sanitize(path) != path || !readUtf8(entry.info.filePath()))
            return WalkStep::Continue;
        // Nor is what the service has not received yet: it stays, and the next pass over the disk
        // takes it in as new.
        if (!isMadeHere(path, entry.info.filePath()))
            leaving.append(path);
        return WalkStep::Continue;
    });
    // The service's copy lacks them, but it may be the only copy: kept aside, not deleted.
    // Folders stay: the list may hold them.
    moveAside(leaving, EmptiedFolders::Keep, aside);
}

} // namespace qel
