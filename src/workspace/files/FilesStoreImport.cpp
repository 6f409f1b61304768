// Taking files that local tools changed on disk back into memory.
#include "workspace/files/FilesStore.h"

#include "workspace/files/FilesSync.h"
#include "workspace/files/LocalImport.h"
#include "workspace/files/ProjectPath.h"

#include <QFileInfo>

#include <QCoro/QCoroFuture>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

QString joined(const QString &folder, const QString &path)
{
    return folder.isEmpty() ? path : folder + u'/' + path;
}

// The kind of project file a path is, as the status names it: "iOS/Xcode", "Flutter" or
// "Node.js"; empty for any other.
QString kindOf(const QString &path)
{
    const QString lower = path.toLower();
    const QStringList segments = lower.split(u'/');
    const QString &name = segments.constLast();
    const QString extension = name.section(u'.', -1);
    static const QStringList xcode{u"pbxproj"_s,      u"xcconfig"_s,   u"plist"_s, u"swift"_s,
                                   u"entitlements"_s, u"storyboard"_s, u"xib"_s,   u"xcscheme"_s,
                                   u"podspec"_s,      u"m"_s,          u"mm"_s};
    if (segments.contains(u"ios"_s) || segments.contains(u"macos"_s) || name == u"podfile"_s
        || xcode.contains(extension))
        return u"iOS/Xcode"_s;
    if (extension == u"dart"_s || name == u"pubspec.yaml"_s || name == u"analysis_options.yaml"_s)
        return u"Flutter"_s;
    static const QStringList node{u"js"_s, u"jsx"_s, u"ts"_s, u"tsx"_s, u"mjs"_s, u"cjs"_s, u"css"_s};
    if (name == u"package.json"_s || name == u"package-lock.json"_s || node.contains(extension))
        return u"Node.js"_s;
    return {};
}

// "Synced 3 Flutter file(s) to cloud": the files' own kind when they are of one.
QString syncedText(const QList<WorkspaceFileItem> &files)
{
    QString kind = kindOf(files.constFirst().path());
    for (const WorkspaceFileItem &file : files) {
        if (kindOf(file.path()) != kind) {
            kind.clear();
            break;
        }
    }
    return u"Synced %1 %2file(s) to cloud"_s.arg(files.size()).arg(kind.isEmpty() ? QString() : kind + u' ');
}

} // namespace

QCoro::Task<int> FilesStore::importLocalPaths(QStringList paths, QString root)
{
    const RequestGuard guard(this);
    const std::optional<QString> rootFolder = m_mirror->workingCopy().relativeFolder(root);
    // Behind the working copy's earlier writes, so what is read is what they left.
    auto read = m_mirror->onDisk(
        [paths = std::move(paths), root](const WorkingCopy &) { return LocalImport::readFiles(root, paths); });
    QList<WorkspaceFileItem> imported = co_await read;
    if (!guard.ownerAlive())
        co_return 0;
    // A file listed as on disk stands for the working copy's own: a root elsewhere has none.
    if (!rootFolder)
        imported.removeIf([](const WorkspaceFileItem &file) { return !file.isHeld(); });
    if (imported.isEmpty())
        co_return 0;

    placeImported(imported, rootFolder);
    rebuildTree();
    setDirty(true);
    const FilesSync::ListSync saved = co_await m_sync->save();
    // "Synced" only for an upload that went out: one held back says that it follows.
    const QString synced = syncedText(imported);
    if (guard.ownerAlive())
        setStatus(saved.report.statusOr(saved.backedUp ? synced : saved.uploadText));
    co_return int(imported.size());
}

void FilesStore::placeImported(const QList<WorkspaceFileItem> &imported, const std::optional<QString> &rootFolder)
{
    QList<WorkspaceFileItem> files = m_files;
    for (const WorkspaceFileItem &file : imported) {
        // Inside the working copy the root's place says exactly which file this is; only a root
        // elsewhere leaves the entry to be found by the end of its path.
        const QString target = joined(rootFolder.value_or(QString()), file.path());
        auto held = std::find_if(files.begin(), files.end(),
                                 [&target](const WorkspaceFileItem &entry) { return entry.path() == target; });
        if (held == files.end() && !rootFolder) {
            const QString ending = u'/' + file.path();
            held = std::find_if(files.begin(), files.end(),
                                [&ending](const WorkspaceFileItem &entry) { return entry.path().endsWith(ending); });
        }
        if (held != files.end())
            *held = file.movedTo(held->path());
        else
            held = files.insert(files.end(), file.movedTo(target));
        noteEdited(held->path());
    }
    sortByPath(files);
    setFiles(std::move(files));
}

QCoro::Task<int> FilesStore::importLocalFolder(QString folder, QString root, int limit)
{
    const RequestGuard guard(this);
    const QString clean = ProjectPath::sanitize(folder);
    // A folder that sanitises to nothing names the root itself.
    if (!QFileInfo::exists(clean.isEmpty() ? root : root + u'/' + clean))
        co_return 0;
    const std::optional<QString> rootFolder = m_mirror->workingCopy().relativeFolder(root);
    auto scan = m_mirror->onDisk([root, clean, limit, rootFolder](const WorkingCopy &copy) {
        // Dependency and build trees are judged by their place in the working copy.
        const PreservedTrees preserved(rootFolder ? copy.rootPath() : root);
        const auto isPreserved = [&](const QString &path) {
            return preserved.contains(joined(rootFolder.value_or(QString()), path));
        };
        return LocalImport::findNativeProjectFiles(root, clean, limit, isPreserved);
    });
    QStringList found = co_await scan;
    if (!guard.ownerAlive())
        co_return 0;
    co_return co_await importLocalPaths(std::move(found), root);
}

} // namespace qel
