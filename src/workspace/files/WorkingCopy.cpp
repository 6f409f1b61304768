#include "workspace/files/WorkingCopy.h"

#include "common/FileIO.h"
#include "workspace/files/ProjectPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <array>
#include <filesystem>
#include <system_error>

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

} // namespace

WorkingCopy::WorkingCopy(const QString &rootPath) : m_root(rootPath.isEmpty() ? QString() : QDir::cleanPath(rootPath))
{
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
    const QString absolute = m_root + u'/' + clean;
    QStringList segments = clean.split(u'/');
    if (reach == Reach::Parent)
        segments.removeLast();

    // Resolving the deepest part that exists resolves every symlink above it as well.
    QString deepest;
    qsizetype resolvedSegments = 0;
    QString probe = m_root;
    for (const QString &segment : std::as_const(segments)) {
        probe += u'/' + segment;
        if (!existsWithoutFollowing(probe))
            break;
        deepest = probe;
        ++resolvedSegments;
    }
    if (deepest.isEmpty())
        return Place{clean, absolute};
    const QString resolvedRoot = QFileInfo(m_root).canonicalFilePath();
    const QString resolved = QFileInfo(deepest).canonicalFilePath();
    // A folder above may lead back to the root itself, the target never: the root is not replaced.
    const bool backToRoot = !resolved.isEmpty() && resolved == resolvedRoot && deepest != absolute;
    if (!isInside(resolved, resolvedRoot) && !backToRoot)
        return Unexpected(refused(u"Refused %1: it leads outside the working copy"_s.arg(clean)));
    // Where the path really lands, for the rules the text alone cannot settle: a link to the root
    // ("self/.git/HEAD" with "self -> .") must not reach the repository or the checkout record.
    QStringList landing = backToRoot ? QStringList() : resolved.mid(resolvedRoot.size() + 1).split(u'/');
    landing += clean.split(u'/').mid(resolvedSegments);
    if (!landing.isEmpty() && ProjectPath::isReservedFirstSegment(landing.constFirst()))
        return Unexpected(refused(u"Refused %1: it leads into %2"_s.arg(clean, landing.constFirst())));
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

WorkingCopyResult<Done> WorkingCopy::makeParentFolders(const QString &cleanPath) const
{
    if (auto root = makeRoot(); !root)
        return root;
    QStringList segments = cleanPath.split(u'/');
    segments.removeLast();
    QString relative;
    for (const QString &segment : std::as_const(segments)) {
        relative = relative.isEmpty() ? segment : relative + u'/' + segment;
        const QString folder = m_root + u'/' + relative;
        if (QFileInfo(folder).isDir())
            continue;
        std::error_code code;
        if (existsWithoutFollowing(folder) && !fs::remove(fsPath(folder), code))
            return Unexpected(fileSystemError(u"Cannot replace %1 with a folder"_s.arg(relative), code));
        fs::create_directory(fsPath(folder), code);
        if (code)
            return Unexpected(fileSystemError(u"Cannot create folder %1"_s.arg(relative), code));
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

WorkingCopyResult<Done> WorkingCopy::ensureDirectoryAt(const Place &place, bool replacingFileIfNeeded) const
{
    if (QFileInfo(place.absolute).isDir())
        return Done{};
    std::error_code code;
    if (existsWithoutFollowing(place.absolute)) {
        if (!replacingFileIfNeeded)
            return Done{};
        if (!fs::remove(fsPath(place.absolute), code))
            return Unexpected(fileSystemError(u"Cannot replace %1 with a folder"_s.arg(place.clean), code));
    }
    fs::create_directories(fsPath(place.absolute), code);
    if (code)
        return Unexpected(fileSystemError(u"Cannot create folder %1"_s.arg(place.clean), code));
    return Done{};
}

WorkingCopyResult<WorkingCopy::WriteOutcome> WorkingCopy::writeEntry(const Place &place, const QString &content) const
{
    if (auto parents = makeParentFolders(place.clean); !parents)
        return Unexpected(std::move(parents).error());
    if (QFileInfo(place.absolute).isDir())
        return WriteOutcome::NotWritten;
    const auto written = FileIO::writeAtomically(place.absolute, content.toUtf8());
    if (written)
        return WriteOutcome::Written;

    const bool conflict = QFileInfo(place.absolute).isDir() || !QFileInfo(QFileInfo(place.absolute).path()).isDir();
    if (!conflict)
        return Unexpected(WorkingCopyError{WorkingCopyError::Kind::Failed, written.error()});
    // The place turned out to be a folder's: make sure it is one and leave the content unwritten.
    if (auto folder = ensureDirectoryAt(place, false); !folder)
        return Unexpected(std::move(folder).error());
    return WriteOutcome::NotWritten;
}

WorkingCopyResult<Done> WorkingCopy::writeFile(const WorkspaceFileItem &file) const
{
    auto placed = place(file.path(), Reach::Target);
    if (!placed)
        return Unexpected(std::move(placed).error());
    if (!file.isHeld())
        return Unexpected(refused(u"%1 is not held in memory and is not written from it"_s.arg(placed->clean)));
    if (QFileInfo(placed->absolute).isDir())
        return Done{};
    const QString lower = placed->clean.toLower();
    if (file.content().trimmed().isEmpty()
        && std::find(kReservedFolderNames.begin(), kReservedFolderNames.end(), lower) != kReservedFolderNames.end())
        return ensureDirectoryAt(*placed, true);
    if (auto outcome = writeEntry(*placed, file.content()); !outcome)
        return Unexpected(std::move(outcome).error());
    return Done{};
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
    return Done{};
}

WorkingCopyResult<Done> WorkingCopy::materialize(const QList<WorkspaceFileItem> &files, bool prune) const
{
    if (auto root = makeRoot(); !root)
        return root;
    const QSet<QString> folders = ProjectPath::parentFolders(files);
    QSet<QString> kept;
    // One file that cannot be written does not keep the others from the disk.
    std::optional<WorkingCopyError> firstError;

    for (const WorkspaceFileItem &file : files) {
        // Refused paths, and paths that lead outside, are passed over.
        const auto placed = place(file.path(), Reach::Target);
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
            if (auto folder = ensureDirectoryAt(*placed, true); !folder && !firstError)
                firstError = std::move(folder).error();
            continue;
        }
        auto outcome = writeEntry(*placed, file.content());
        if (!outcome && !firstError)
            firstError = std::move(outcome).error();
        else if (outcome && *outcome == WriteOutcome::NotWritten)
            kept.remove(placed->clean);
    }

    if (firstError)
        return Unexpected(std::move(*firstError));
    if (prune)
        this->prune(kept);
    return Done{};
}

void WorkingCopy::prune(const QSet<QString> &kept) const
{
    const PreservedTrees preserved = preservedTrees();
    QStringList doomed;
    walkWorkingCopy(m_root, [&](const WalkEntry &entry) {
        const QString &path = entry.relativePath;
        if (preserved.contains(path))
            return WalkStep::SkipChildren;
        if (entry.info.isSymLink() || !entry.info.isFile())
            return WalkStep::Continue;
        if (kept.contains(path) || ProjectPath::isProtectedFrameworkPath(path) || !ProjectPath::isSourceLike(path))
            return WalkStep::Continue;
        // A file no backup could have carried (not text) is not the list's to delete.
        if (readText(entry.info.filePath()))
            doomed.append(entry.info.filePath());
        return WalkStep::Continue;
    });
    for (const QString &path : std::as_const(doomed))
        QFile::remove(path);
}

} // namespace qel
