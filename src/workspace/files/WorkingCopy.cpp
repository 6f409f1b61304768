#include "workspace/files/WorkingCopy.h"

#include "common/FileIO.h"
#include "workspace/files/ProjectPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace qel {

namespace {

// Blank entries of these names stand for folders when written one by one.
constexpr std::array kReservedFolderNames{"ios"_L1,   "android"_L1,    "lib"_L1,     "test"_L1,   "web"_L1,
                                          "macos"_L1, "linux"_L1,      "windows"_L1, "assets"_L1, "app"_L1,
                                          "src"_L1,   "components"_L1, "public"_L1,  "pages"_L1,  "api"_L1};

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

WorkingCopyError unreadableLeft(const QString &path)
{
    return {WorkingCopyError::Kind::Failed, u"%1 cannot be read here; it is left as it is"_s.arg(path)};
}

WorkingCopyError notKept(const QString &path)
{
    return {WorkingCopyError::Kind::Failed,
            u"Cannot keep the text %1 has on disk aside; nothing was written over it"_s.arg(path)};
}

// A file standing where a folder is needed (or the reverse) surfaces as one of these.
WorkingCopyError fileSystemError(const QString &message, const std::error_code &code)
{
    const bool conflict =
        code == std::errc::not_a_directory || code == std::errc::is_a_directory || code == std::errc::file_exists;
    return {conflict ? WorkingCopyError::Kind::DirectoryConflict : WorkingCopyError::Kind::Failed,
            message + u": "_s + QString::fromLocal8Bit(code.message())};
}

bool isInside(const QString &resolved, const QString &resolvedRoot)
{
    return !resolved.isEmpty() && !resolvedRoot.isEmpty() && resolved.startsWith(resolvedRoot + u'/');
}

// Where the existing part of a chain of segments below the root really lies.
struct ChainCheck {
    bool outside = false;
    qsizetype existing = 0; // leading segments of the chain that exist
    QString realFirst;      // the first segment of their real path below the root; empty for the root itself
};

// Resolving the deepest part that exists resolves every symlink above it as well. A folder above
// may lead back to the root itself, the target never (chainIsTarget): the root is not replaced.
// resolvedRoot is worked out on first need and kept for the caller's next chain.
ChainCheck checkChain(const QString &root, QString &resolvedRoot, const QStringList &segments, qsizetype length,
                      bool chainIsTarget)
{
    ChainCheck check;
    QString deepest;
    QString probe = root;
    for (qsizetype i = 0; i < length; ++i) {
        probe += u'/' + segments.at(i);
        if (!existsWithoutFollowing(probe))
            break;
        deepest = probe;
        ++check.existing;
    }
    if (deepest.isEmpty())
        return check;
    if (resolvedRoot.isEmpty())
        resolvedRoot = QFileInfo(root).canonicalFilePath();
    const QString resolved = QFileInfo(deepest).canonicalFilePath();
    const bool backToRoot =
        !resolved.isEmpty() && resolved == resolvedRoot && !(chainIsTarget && check.existing == segments.size());
    if (!isInside(resolved, resolvedRoot) && !backToRoot)
        check.outside = true;
    else if (!backToRoot)
        check.realFirst = resolved.mid(resolvedRoot.size() + 1).section(u'/', 0, 0);
    return check;
}

} // namespace

// One materialize: the folders it has checked or made, so each is looked at once.
struct WorkingCopy::Batch {
    QString resolvedRoot;
    QHash<QString, ChainCheck> checks; // by the clean path of a file's folder
    QSet<QString> folders;             // clean paths known to be real folders
    struct Written {
        Place place;
        QString target;    // where the content goes: the place, or where a link there leads
        QString temporary; // beside the target until the batch is durable
        QByteArray content;
    };
    std::vector<Written> written;

    // Something was replaced by a folder: what was seen before may have changed.
    void forget()
    {
        checks.clear();
        folders.clear();
    }
};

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

namespace {

// Where the path really lands decides the rules the text alone cannot settle: a link to the root
// ("self/.git/HEAD" with "self -> .") must not reach the repository or the checkout record.
std::optional<WorkingCopyError> landingRefusal(const QString &clean, const QStringList &segments,
                                               const ChainCheck &check)
{
    if (check.outside)
        return refused(u"Refused %1: it leads outside the working copy"_s.arg(clean));
    const QString first = check.realFirst.isEmpty() ? segments.value(check.existing) : check.realFirst;
    if (!first.isEmpty() && ProjectPath::isReservedFirstSegment(first))
        return refused(u"Refused %1: it leads into %2"_s.arg(clean, first));
    return std::nullopt;
}

} // namespace

WorkingCopyResult<WorkingCopy::Place> WorkingCopy::place(const QString &path, Reach reach) const
{
    if (!isValid())
        return Unexpected(refused(unavailableText()));
    const QString clean = ProjectPath::sanitize(path);
    if (clean.isEmpty())
        return Unexpected(refused(u"Refused unsafe path: %1"_s.arg(path)));
    const QStringList segments = clean.split(u'/');
    QString resolvedRoot;
    const ChainCheck check =
        checkChain(m_root, resolvedRoot, segments, reach == Reach::Parent ? segments.size() - 1 : segments.size(),
                   reach == Reach::Target);
    if (auto refusal = landingRefusal(clean, segments, check))
        return Unexpected(std::move(*refusal));
    return Place{clean, m_root + u'/' + clean};
}

WorkingCopyResult<WorkingCopy::Place> WorkingCopy::placeInBatch(const QString &path, Batch &batch) const
{
    if (!isValid())
        return Unexpected(refused(unavailableText()));
    const QString clean = ProjectPath::sanitize(path);
    if (clean.isEmpty())
        return Unexpected(refused(u"Refused unsafe path: %1"_s.arg(path)));
    const QString absolute = m_root + u'/' + clean;
    const QFileInfo target(absolute);
    if (target.isSymLink()) {
        // Rare: checked whole, as a single write checks it.
        auto placed = place(path, Reach::Target);
        if (placed)
            placed->isLink = true;
        return placed;
    }
    const QStringList segments = clean.split(u'/');
    const QString folder = clean.left(std::max<qsizetype>(0, clean.lastIndexOf(u'/')));
    auto known = batch.checks.constFind(folder);
    if (known == batch.checks.cend())
        known =
            batch.checks.insert(folder, checkChain(m_root, batch.resolvedRoot, segments, segments.size() - 1, false));
    if (auto refusal = landingRefusal(clean, segments, *known))
        return Unexpected(std::move(*refusal));
    return Place{clean, absolute};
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
        if (!QFileInfo(folder).isDir()) {
            std::error_code code;
            if (existsWithoutFollowing(folder)) {
                if (!fs::remove(fsPath(folder), code))
                    return Unexpected(fileSystemError(u"Cannot replace %1 with a folder"_s.arg(relative), code));
                forgetStamp(relative);
                if (batch)
                    batch->forget();
            }
            fs::create_directory(fsPath(folder), code);
            if (code)
                return Unexpected(fileSystemError(u"Cannot create folder %1"_s.arg(relative), code));
        }
        if (batch)
            batch->folders.insert(relative);
    }
    return Done{};
}

WorkingCopyResult<Done> WorkingCopy::ensureDirectory(const QString &path, bool replacingFileIfNeeded) const
{
    auto placed = place(path, Reach::Target);
    if (!placed)
        return Unexpected(std::move(placed).error());
    return ensureDirectoryAt(*placed, replacingFileIfNeeded);
}

WorkingCopyResult<Done> WorkingCopy::ensureDirectoryAt(const Place &place, bool replacingFileIfNeeded,
                                                       Batch *batch) const
{
    if (QFileInfo(place.absolute).isDir())
        return Done{};
    std::error_code code;
    if (existsWithoutFollowing(place.absolute)) {
        if (!replacingFileIfNeeded)
            return Done{};
        if (!fs::remove(fsPath(place.absolute), code))
            return Unexpected(fileSystemError(u"Cannot replace %1 with a folder"_s.arg(place.clean), code));
        forgetStamp(place.clean);
        if (batch)
            batch->forget();
    }
    fs::create_directories(fsPath(place.absolute), code);
    if (code)
        return Unexpected(fileSystemError(u"Cannot create folder %1"_s.arg(place.clean), code));
    return Done{};
}

WorkingCopyResult<WorkingCopy::WriteOutcome> WorkingCopy::writeEntry(const Place &place, const QByteArray &content,
                                                                     Batch *batch) const
{
    if (auto parents = makeParentFolders(place.clean, batch); !parents)
        return Unexpected(std::move(parents).error());
    if (QFileInfo(place.absolute).isDir())
        return WriteOutcome::NotWritten;
    // A file reached through a symlink inside is written where the link leads, the link kept.
    const QString target = batch && place.isLink ? QFileInfo(place.absolute).canonicalFilePath() : place.absolute;
    if (!batch) {
        const auto written = FileIO::writeAtomically(target, content);
        return written ? WriteOutcome::Written : conflictOrFailure(place, written.error(), batch);
    }
    const auto written = FileIO::writeBeside(target, content);
    if (!written)
        return conflictOrFailure(place, written.error(), batch);
    batch->written.push_back({place, target, *written, content});
    return WriteOutcome::Written;
}

WorkingCopyResult<WorkingCopy::WriteOutcome> WorkingCopy::conflictOrFailure(const Place &place, const QString &error,
                                                                            Batch *batch) const
{
    const bool conflict = QFileInfo(place.absolute).isDir() || !QFileInfo(QFileInfo(place.absolute).path()).isDir();
    if (!conflict)
        return Unexpected(WorkingCopyError{WorkingCopyError::Kind::Failed, error});
    // The place turned out to be a folder's: make sure it is one and leave the content unwritten.
    if (auto folder = ensureDirectoryAt(place, false, batch); !folder)
        return Unexpected(std::move(folder).error());
    return WriteOutcome::NotWritten;
}

WorkingCopyResult<SetAsideFiles> WorkingCopy::writeFile(const WorkspaceFileItem &file) const
{
    auto placed = place(file.path(), Reach::Target);
    if (!placed)
        return Unexpected(std::move(placed).error());
    if (!file.isHeld())
        return Unexpected(refused(u"%1 is not held in memory and is not written from it"_s.arg(placed->clean)));
    if (QFileInfo(placed->absolute).isDir())
        return SetAsideFiles();
    const QString lower = placed->clean.toLower();
    if (file.isBlank()
        && std::find(kReservedFolderNames.begin(), kReservedFolderNames.end(), lower) != kReservedFolderNames.end()) {
        if (auto folder = ensureDirectoryAt(*placed, true); !folder)
            return Unexpected(std::move(folder).error());
        return SetAsideFiles();
    }
    placed->isLink = QFileInfo(placed->absolute).isSymLink();
    SetAsideFiles aside;
    switch (judge(*placed, file, ListSource::Memory)) {
    case Verdict::Skip:
        return aside;
    case Verdict::LeaveUnreadable:
        return Unexpected(unreadableLeft(placed->clean));
    case Verdict::SetAsideAndWrite:
        if (!setAsideBeforeWrite(*placed, aside))
            return Unexpected(notKept(placed->clean));
        break;
    case Verdict::Write:
        break;
    }
    auto outcome = writeEntry(*placed, file.contentUtf8());
    if (!outcome)
        return Unexpected(std::move(outcome).error());
    if (*outcome == WriteOutcome::Written)
        stampWritten(*placed, placed->absolute, file.contentUtf8(), ListSource::Memory);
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
                                                          ListSource source) const
{
    if (auto root = makeRoot(); !root)
        return Unexpected(std::move(root).error());
    const QSet<QString> folders = ProjectPath::parentFolders(files);
    QSet<QString> kept;
    Batch batch;
    SetAsideFiles aside;
    // One file that cannot be written does not keep the others from the disk.
    std::optional<WorkingCopyError> firstError;

    for (const WorkspaceFileItem &file : files) {
        // Refused paths, and paths that lead outside, are passed over.
        const auto placed = placeInBatch(file.path(), batch);
        if (!placed)
            continue;
        // Whatever is on disk is the whole file: keep it, and keep the prune away from it. The
        // same for a file that could not be written.
        kept.insert(placed->clean);
        if (!file.isHeld())
            continue;
        // A list here holds files (markers were stripped before), and a blank file without an
        // extension is one: only an entry that must be a folder, or says so, becomes one.
        if (ProjectPath::isFolderEntry(placed->clean, folders) || file.path().trimmed().endsWith(u'/')) {
            if (auto folder = ensureDirectoryAt(*placed, true, &batch); !folder && !firstError)
                firstError = std::move(folder).error();
            continue;
        }
        const Verdict verdict = judge(*placed, file, source);
        if (verdict == Verdict::Skip)
            continue;
        if (verdict == Verdict::LeaveUnreadable
            || (verdict == Verdict::SetAsideAndWrite && !setAsideBeforeWrite(*placed, aside))) {
            if (!firstError)
                firstError =
                    verdict == Verdict::LeaveUnreadable ? unreadableLeft(placed->clean) : notKept(placed->clean);
            continue;
        }
        auto outcome = writeEntry(*placed, file.contentUtf8(), &batch);
        if (!outcome && !firstError)
            firstError = std::move(outcome).error();
        else if (outcome && *outcome == WriteOutcome::NotWritten)
            kept.remove(placed->clean);
    }

    if (auto finished = finishBatch(batch, kept, source); !finished && !firstError)
        firstError = std::move(finished).error();
    if (!firstError && prune)
        this->prune(kept, aside);
    // The batch is durable once more, its renames and deletions included, before anything
    // reports it written.
    if (!batch.written.empty()) {
        if (auto synced = FileIO::syncFileSystem(m_root); !synced && !firstError)
            firstError = WorkingCopyError{WorkingCopyError::Kind::Failed, synced.error()};
    }
    if (firstError) {
        // Nothing leaves the working copy unnamed, even when the write failed.
        if (const QString note = setAsideNote(aside); !note.isEmpty())
            firstError->message += u" · "_s + note;
        return Unexpected(std::move(*firstError));
    }
    return aside;
}

WorkingCopyResult<Done> WorkingCopy::finishBatch(Batch &batch, QSet<QString> &kept, ListSource source) const
{
    if (batch.written.empty())
        return Done{};
    // Every new content is on disk before any of them replaces a file: a crash leaves each file
    // old or new.
    if (auto synced = FileIO::syncFileSystem(m_root); !synced) {
        for (const Batch::Written &file : batch.written)
            QFile::remove(file.temporary);
        return Unexpected(WorkingCopyError{WorkingCopyError::Kind::Failed, synced.error()});
    }
    std::optional<WorkingCopyError> firstError;
    for (const Batch::Written &file : batch.written) {
        const auto moved = FileIO::moveIntoPlace(file.temporary, file.target);
        if (moved) {
            stampWritten(file.place, file.target, file.content, source);
            continue;
        }
        auto outcome = conflictOrFailure(file.place, moved.error(), &batch);
        if (!outcome && !firstError)
            firstError = std::move(outcome).error();
        else if (outcome)
            kept.remove(file.place.clean);
    }
    if (firstError)
        return Unexpected(std::move(*firstError));
    return Done{};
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
        // the list's to remove.
        if (ProjectPath::sanitize(path) != path || !readUtf8(entry.info.filePath()))
            return WalkStep::Continue;
        // Nor is what the service has not received yet: it stays, and the next pass over the disk
        // takes it in as new.
        if (isMadeHere(path, entry.info.filePath()))
            forgetStamp(path);
        else
            leaving.append(path);
        return WalkStep::Continue;
    });
    // The service's copy lacks them, but it may be the only copy: kept aside, not deleted.
    // Folders stay: the list may hold them.
    moveAside(leaving, EmptiedFolders::Keep, aside);
}

} // namespace qel
