// The read side of WorkingCopy: project roots and the source files on disk.
#include "workspace/files/WorkingCopy.h"

#include "common/FileIO.h"
#include "workspace/files/ProjectPath.h"

#include <QFileInfo>
#include <QUtf8StringView>

#include <array>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// How many paths a status line names before "+<n> more".
constexpr qsizetype kNamedPaths = 3;

// The order decides the answer: a pubspec.yaml at the root wins over one in mobile, app or
// flutter, however many of them exist. These four names are cheap look-ups, and the bounded walk
// runs only when all of them miss.
constexpr std::array kFlutterRootCandidates{"pubspec.yaml"_L1, "mobile/pubspec.yaml"_L1, "app/pubspec.yaml"_L1,
                                            "flutter/pubspec.yaml"_L1};
// Node has this list alone and no search behind it, so a package.json in another folder does not
// make a Node project here.
constexpr std::array kNodeRootCandidates{"package.json"_L1, "web/package.json"_L1, "apps/web/package.json"_L1};

QString parentFolder(const QString &relativePath)
{
    // The slash is dropped with the name: "mobile/pubspec.yaml" gives "mobile",
    // "apps/web/package.json" gives "apps/web", and a bare "package.json" gives "".
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    return slash < 0 ? QString() : relativePath.left(slash);
}

// Folders are answered relative to the working copy, "" for the copy itself.
template <std::size_t N>
std::optional<QString> firstCandidateFolder(const QString &root, const std::array<QLatin1StringView, N> &candidates)
{
    // Stops at the first hit, so the array's order is the order of preference.
    for (QLatin1StringView candidate : candidates) {
        if (QFileInfo::exists(root + u'/' + candidate))
            return parentFolder(QString(candidate));
    }
    // Not the same as "": an empty optional means no candidate exists, while "" is a project at
    // the working copy's own root.
    return std::nullopt;
}

// A pubspec.yaml in a dependency or below any "build" folder belongs to no project of ours;
// those folders are not searched, so they use up none of the entries either.
std::optional<QString> deepSearchPubspec(const QString &root)
{
    // Made once for the whole walk, since it caches the manifests it looks up; one made per entry
    // would look them up again each time.
    const PreservedTrees dependencies(root);
    std::optional<QString> found;
    int examined = 0;
    walkWorkingCopy(root, [&](const WalkEntry &entry) {
        // Each entry counts, links and skipped folders included, but nothing below a skipped
        // folder does. Past the bound the walk ends with found still empty, which reads the same
        // as no project at all.
        if (++examined > WorkingCopy::flutterSearchEntries)
            return WalkStep::Stop;
        // Tested before isDir(), because QFileInfo answers isDir() for a link's target and a
        // linked folder would pass for a real one.
        if (entry.info.isSymLink())
            return WalkStep::Continue;
        if (entry.info.isDir())
            return entry.info.fileName() == "build"_L1 || dependencies.contains(entry.relativePath)
                       ? WalkStep::SkipChildren
                       : WalkStep::Continue;
        if (entry.info.fileName() != "pubspec.yaml"_L1)
            return WalkStep::Continue;
        // The first pubspec.yaml in walk order wins; later ones are never compared with it.
        found = parentFolder(entry.relativePath);
        return WalkStep::Stop;
    });
    return found;
}

std::optional<QString> flutterRootFolder(const QString &root)
{
    // The test is whether a folder was found, not whether its name is empty, so "" for a project
    // at the root returns here without a walk.
    if (auto folder = firstCandidateFolder(root, kFlutterRootCandidates))
        return folder;
    return deepSearchPubspec(root);
}

bool existsAt(const QString &path)
{
    // exists() follows a link and says no when its target is missing. With isSymLink() a dangling
    // link still counts as standing there, so readForUpload names it as left out instead of taking
    // it for a deleted file.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

std::optional<QString> absoluteFolder(const QString &root, const std::optional<QString> &folder)
{
    if (!folder)
        return std::nullopt;
    // "" becomes the root itself, without a trailing slash; "apps/web" is joined below the root.
    return folder->isEmpty() ? root : root + u'/' + *folder;
}

} // namespace

std::optional<QString> WorkingCopy::flutterProjectRoot() const
{
    if (!isValid())
        return std::nullopt;
    return absoluteFolder(m_root, flutterRootFolder(m_root));
}

std::optional<QString> WorkingCopy::nodeProjectRoot() const
{
    if (!isValid())
        return std::nullopt;
    return absoluteFolder(m_root, firstCandidateFolder(m_root, kNodeRootCandidates));
}

bool WorkingCopy::hasSourceFilesOnDisk() const
{
    if (!isValid())
        return false;
    // The look-ups that stat a few names go before the walk that searches for a pubspec.yaml.
    return nodeProjectRoot() || QFileInfo::exists(m_root + "/lib"_L1) || QFileInfo::exists(m_root + "/app"_L1)
           || flutterProjectRoot();
}

QString leftOutNote(const QList<LeftOutFile> &leftOut)
{
    if (leftOut.isEmpty())
        return {};
    const auto reasonText = [](LeftOutFile::Reason reason) {
        switch (reason) {
        case LeftOutFile::Reason::NotText:
            return u"not text"_s;
        case LeftOutFile::Reason::TooLarge:
            return u"too large"_s;
        case LeftOutFile::Reason::Unreadable:
            return u"unreadable"_s;
        case LeftOutFile::Reason::UnsafeName:
            return u"unsafe name"_s;
        }
        // The switch has no default, so the compiler can warn when a Reason is added without its
        // text. Reaching this point with a value outside the enum is undefined behaviour.
        Q_UNREACHABLE();
        return QString();
    };
    QStringList named;
    // first() must not be asked for more than the list holds, hence the min. With five files,
    // three are named with their reasons and "+2 more" follows.
    for (const LeftOutFile &file : leftOut.first(std::min(kNamedPaths, leftOut.size())))
        named.append(file.path + u" ("_s + reasonText(file.reason) + u')');
    if (leftOut.size() > kNamedPaths)
        named.append(u"+%1 more"_s.arg(leftOut.size() - kNamedPaths));
    return u"left out: "_s + named.join(u", "_s);
}

QString namedPaths(const QStringList &paths)
{
    QStringList named = paths.first(std::min(kNamedPaths, paths.size()));
    if (paths.size() > kNamedPaths)
        named.append(u"+%1 more"_s.arg(paths.size() - kNamedPaths));
    return named.join(u", "_s);
}

QString leftAsIsNote(const QStringList &paths)
{
    // Empty for no paths, which setAsideNote relies on to leave the part out.
    return paths.isEmpty() ? QString() : u"left as it is: %1 (cannot be read here)"_s.arg(namedPaths(paths));
}

QString setAsideNote(const SetAsideFiles &aside)
{
    // Each part is added only when its list has something, so with nothing set aside or left the
    // result is an empty string.
    QStringList notes;
    if (!aside.deleted.isEmpty()) {
        QString deleted = u"deleted %1 — kept in %2"_s.arg(namedPaths(aside.deleted), aside.backupFolder);
        if (!aside.deletedUnseen.isEmpty())
            deleted += u", with what changed on disk since it was last read: %1"_s.arg(namedPaths(aside.deletedUnseen));
        notes.append(deleted);
    }
    if (!aside.moved.isEmpty()) {
        const QString lacking =
            aside.lackedBy == SetAsideFiles::LackedBy::Snapshot ? u"the snapshot"_s : u"the service's copy"_s;
        // The count fills %1 first; the other three values then go in with one call, which
        // replaces their markers in a single pass. Chained one by one, a path containing something
        // like "%4" would be taken for a marker.
        notes.append(u"moved %1 file(s) %2 lacks to %3: %4"_s.arg(aside.moved.size())
                         .arg(lacking, aside.backupFolder, namedPaths(aside.moved)));
    }
    if (!aside.copied.isEmpty())
        notes.append(u"kept a copy of %1 file(s) a snapshot cannot hold in %2: %3"_s.arg(aside.copied.size())
                         .arg(aside.backupFolder, namedPaths(aside.copied)));
    if (!aside.replaced.isEmpty())
        notes.append(u"kept the text on disk of %1 in %2"_s.arg(namedPaths(aside.replaced), aside.backupFolder));
    // The paths held back for one reason, in the order they were recorded, so that each reason
    // gets a single note.
    const auto notWritten = [&aside](NotWritten::Why why) {
        QStringList paths;
        for (const NotWritten &file : aside.notWritten) {
            if (file.why == why)
                paths.append(file.path);
        }
        return paths;
    };
    // The notes appear in this order. A Why without an entry here would produce no note, so its
    // files would go unmentioned: a new value needs a line of its own.
    const std::pair<NotWritten::Why, QString> reasons[] = {
        {NotWritten::Why::Link, u"a link stands there"_s},
        {NotWritten::Why::Folder, u"a folder stands there"_s},
        {NotWritten::Why::FileInPath, u"a file stands where its folder goes"_s},
        {NotWritten::Why::OwnText, u"your own text stays there"_s},
        {NotWritten::Why::Unreadable, u"the file there cannot be read here"_s},
        {NotWritten::Why::NoRoom, u"the disk had no room for it when the window closed"_s},
        {NotWritten::Why::NoRoomProjectGone,
         u"the disk had no room for it when the window closed, and the service no longer has the project"_s},
        {NotWritten::Why::NoRoomNoSnapshot,
         u"the disk had no room for it when the window closed, and the snapshot to keep it at the service failed"_s},
        {NotWritten::Why::NoRoomPastCap,
         u"the disk had no room for it when the window closed; past the files a snapshot holds, it is in the "
         u"service's copy of the project"_s},
        {NotWritten::Why::NoRoomPastCapUnsent,
         u"the disk had no room for it when the window closed; past the files a snapshot holds, and its backup "
         u"did not reach the service"_s},
    };
    for (const auto &[why, reason] : reasons) {
        if (const QStringList paths = notWritten(why); !paths.isEmpty())
            notes.append(u"kept the text of %1 in %2 (%3)"_s.arg(namedPaths(paths), aside.backupFolder, reason));
    }
    if (const QString leftAsIs = leftAsIsNote(aside.leftAsIs); !leftAsIs.isEmpty())
        notes.append(leftAsIs);
    if (!aside.writtenBack.isEmpty())
        notes.append(
            u"wrote back the text typed here of %1, removed on disk meanwhile"_s.arg(namedPaths(aside.writtenBack)));
    return notes.join(u" · "_s);
}

PreservedTrees WorkingCopy::preservedTrees() const
{
    // Made anew on each call, with a cache of its own, so a caller asking about many paths should
    // keep one, as readProject does.
    return PreservedTrees(m_root);
}

Expected<QByteArray, LeftOutFile::Reason> WorkingCopy::readUtf8(const QString &absolutePath, qint64 maxBytes)
{
    using Reason = LeftOutFile::Reason;
    const QFileInfo info(absolutePath);
    // Only regular files: opening a pipe or a device would block or never end.
    if (info.isSymLink() || !info.isFile())
        return Unexpected(Reason::Unreadable);
    // Refused by its size alone, before anything is read. A file of exactly maxBytes is still
    // accepted.
    if (info.size() > maxBytes)
        return Unexpected(Reason::TooLarge);
    // The bound goes along with the read as well, because the file may have grown since its size
    // was looked at.
    auto bytes = FileIO::readRegularFile(absolutePath, maxBytes);
    if (!bytes)
        return Unexpected(info.size() > maxBytes ? Reason::TooLarge : Reason::Unreadable);
    // Checked on the bytes, since decoding into a QString replaces malformed sequences instead of
    // failing, and such text written back would no longer match the disk. An empty file is valid
    // and comes back as empty bytes.
    if (!QUtf8StringView(*bytes).isValidUtf8())
        return Unexpected(Reason::NotText);
    return std::move(bytes).value();
}

Expected<QString, LeftOutFile::Reason> WorkingCopy::readText(const QString &absolutePath, qint64 maxBytes)
{
    const auto bytes = readUtf8(absolutePath, maxBytes);
    if (!bytes)
        return Unexpected(bytes.error());
    return textFromUtf8(*bytes);
}

Expected<WorkspaceFileItem, LeftOutFile::Reason> WorkingCopy::readHeldFile(QString path, const QString &absolutePath)
{
    auto bytes = readUtf8(absolutePath, maxHeldBytes);
    if (!bytes)
        return Unexpected(bytes.error());
    WorkspaceFileItem file = WorkspaceFileItem::fromUtf8(std::move(path), std::move(bytes).value());
    // The second of two bounds: readUtf8 has limited the bytes, this limits the characters. Both
    // report TooLarge, and readBack applies the same pair through asMemoryHoldsIt.
    if (file.hasMoreCharactersThan(maxHeldCharacters))
        return Unexpected(LeftOutFile::Reason::TooLarge);
    return file;
}

Expected<WholeText, LeftOutFile::Reason> WorkingCopy::readWhole(const QString &path, qsizetype maxLength) const
{
    const auto located = locate(path);
    if (!located)
        return Unexpected(LeftOutFile::Reason::UnsafeName);
    // Known before the read: a change while it reads shows as a stat moved since.
    const qint64 seenNs = fileClockNowNs();
    const std::optional<DiskStat> stat = DiskStat::of(*located);
    if (!stat)
        return Unexpected(LeftOutFile::Reason::Unreadable);
    // A UTF-16 unit takes at most three bytes of UTF-8: a larger file is too long without a read.
    const auto bytes = readUtf8(*located, 3 * qint64(maxLength));
    if (!bytes)
        return Unexpected(bytes.error());
    QString text = textFromUtf8(*bytes);
    // The byte bound alone lets some long texts through. With maxLength 100, up to 300 bytes are
    // read: 100 characters of three bytes each fit, but 300 ASCII characters are refused here.
    if (text.size() > maxLength)
        return Unexpected(LeftOutFile::Reason::TooLarge);
    return WholeText{std::move(text), *stat, seenNs};
}

ProjectRead WorkingCopy::readProject() const
{
    ProjectRead read;
    if (!isValid())
        return read;
    const PreservedTrees preserved = preservedTrees();
    // Taken before the walk, so no file's stat is older than this time.
    read.seenNs = fileClockNowNs();
    // Starts from the root folder's own time, so a file added or removed directly in it counts
    // too.
    read.newestChangeNs = DiskStat::modifiedNsOf(m_root);
    const WalkReport walk = walkWorkingCopy(
        m_root,
        [&](const WalkEntry &entry) {
            const QString &path = entry.relativePath;
            // Comes before the other checks, so a preserved tree adds nothing to the files, the
            // left-out list or the newest change.
            if (preserved.contains(path))
                return WalkStep::SkipChildren;
            // A file removed or added changes its folder's time.
            if (entry.info.isDir() && !entry.info.isSymLink())
                read.newestChangeNs = std::max(read.newestChangeNs, DiskStat::modifiedNsOf(entry.info.filePath()));
            // A link is not a file of the project: its target is somewhere else.
            if (entry.info.isSymLink() || entry.info.isDir())
                return WalkStep::Continue;
            // Only a path that sanitizing leaves unchanged is taken. Others are reported but not
            // listed among the files, as in readBack.
            if (ProjectPath::sanitize(path) != path) {
                read.leftOut.append({path, LeftOutFile::Reason::UnsafeName});
                return WalkStep::Continue;
            }
            // A pipe or a device where a file was: listed as one that cannot be read.
            if (!entry.info.isFile()) {
                read.unreadable.append(path);
                read.files.append(WorkspaceFileItem::onDisk(path));
                return WalkStep::Continue;
            }
            // Known before the read: a change while it reads shows as a stat moved since.
            const std::optional<DiskStat> stat = DiskStat::of(entry.info.filePath());
            auto file = readHeldFile(path, entry.info.filePath());
            // An unreadable file gets no stat, and noteTaken makes no stamp for a file its stats
            // lack. One that is too large or not text does get its stat, so a later change to it
            // can be noticed.
            if (!file && file.error() == LeftOutFile::Reason::Unreadable)
                read.unreadable.append(path);
            else if (stat)
                read.stats.insert(path, *stat);
            // Counts for an unreadable file too: its time is known even when its bytes are not.
            if (stat)
                read.newestChangeNs = std::max(read.newestChangeNs, stat->modifiedNs);
            // A file that could not be held is still listed, without its text, so it does not look
            // removed.
            read.files.append(file ? std::move(file).value() : WorkspaceFileItem::onDisk(path));
            return WalkStep::Continue;
        },
        HiddenEntries::Include);
    // Files below these folders are absent from the list without having been removed, so the
    // caller has to be told.
    read.unlistedFolders = walk.unlistedFolders;
    sortByPath(read.files);
    return read;
}

UploadRead WorkingCopy::readForUpload(const QList<WorkspaceFileItem> &files) const
{
    UploadRead read;
    read.files.reserve(files.size());
    for (const WorkspaceFileItem &file : files) {
        // Memory's text goes up, not the disk's, so edits not yet written are included. Only files
        // listed without text are read here.
        if (file.isHeld()) {
            read.files.append(file);
            continue;
        }
        // A path that leads outside (a link put there since) cannot be read as the project's.
        const auto located = locate(file.path());
        if (!located) {
            read.leftOut.append({file.path(), LeftOutFile::Reason::Unreadable});
            continue;
        }
        // Gone from disk since it was listed: deleted here, so not part of the project any more.
        if (!existsAt(*located))
            continue;
        auto bytes = readUtf8(*located);
        if (bytes)
            read.files.append(WorkspaceFileItem::fromUtf8(file.path(), std::move(bytes).value()));
        else
            read.leftOut.append({file.path(), bytes.error()});
    }
    return read;
}

} // namespace qel
