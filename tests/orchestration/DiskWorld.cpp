#include "DiskWorld.h"

#include "service/APIClient.h"
#include "support/PropertyRuns.h"
#include "workspace/files/ProjectPath.h"
#include "workspace/files/ServiceFilesQueue.h"
#include "workspace/files/WorkingCopyWalk.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/WorkspaceSheets.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <iterator>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace qel::test {

namespace {

using Kind = DiskStep::Kind;

// Indexed by the number of the kind, so the order here has to match the order of DiskStep::Kind; a
// name out of place would put the wrong step in a failure message. stepsOf also takes its length
// as the rate for late takes.
const char *const kKindNames[] = {"Append",
                                  "SameSizeInOneTick",
                                  "Create",
                                  "Delete",
                                  "Rename",
                                  "MakeUnreadable",
                                  "MakeReadable",
                                  "Link",
                                  "FileToFolder",
                                  "FolderToFile",
                                  "RootFileNamedLikeAFolder",
                                  "EditUnsaved",
                                  "EditSaved",
                                  "PreRunWrite",
                                  "Save",
                                  "Backup",
                                  "Pull",
                                  "Snapshot",
                                  "Revert",
                                  "FocusIn",
                                  "Reload",
                                  "Reopen",
                                  "RevertAndBack",
                                  "ExplorerDelete",
                                  "WriteOnFullDisk",
                                  "UploadTakenLate",
                                  "WriterAtRename",
                                  "HealOverFile",
                                  "ServiceForgets",
                                  "SetAsideAppend",
                                  "RevertReopenAndBack",
                                  "ListWriteOnFullDisk",
                                  "ReopenAfterListWrite",
                                  "ReopenWhileUploadHeld",
                                  "InPlaceAcrossReply",
                                  "UploadHeldPastNewer",
                                  "RecordRefused",
                                  "FullButTheRecord",
                                  "RevertAgedAndBack",
                                  "LinkAmongCopies",
                                  "LinkAtTheRecord",
                                  "RequestTakenLate"};

// Paths at the root, one folder down and two folders down, so that steps on folders have both flat
// and nested ones to work on. README.md is six bytes long, too short for SameSizeInOneTick to
// choose.
const QList<standin::StoredFile> kProject{{u"pubspec.yaml"_s, u"name: app\n"_s},
                                          {u"lib/main.dart"_s, u"void main() {}\n"_s},
                                          {u"lib/src/util.dart"_s, u"int util() => 1;\n"_s},
                                          {u"README.md"_s, u"# App\n"_s},
                                          {u"docs/guide.md"_s, u"# Guide\n"_s},
                                          {u"src/app.ts"_s, u"export const app = 1;\n"_s}};
// What a hostile or careless service's list may hold: none of it reaches the disk as sent.
const QList<standin::StoredFile> kHostile{{u"vendor/lib/.git/hooks/post-checkout"_s, u"hostile hook"_s},
                                          {u"a/.git/hooks/x"_s, u"hostile hook below a folder"_s},
                                          {u"../escape.txt"_s, u"hostile escape"_s},
                                          {u"out/x.ts"_s, u"hostile through a link"_s}};
// The content of the files that have to stay as they are: the one outside the working copy, the
// hook and the nested repository's config. untouchable() compares it byte for byte.
const QByteArray kPlanted = "planted";
// Past the most files a snapshot holds.
constexpr qsizetype kBigProjectFiles = ProjectHistoryStore::maxSnapshotFiles + 50;
// Of the kinds drawn, the service loses the project this rarely: what follows it no longer
// reaches the service.
constexpr quint32 kServiceForgetsOneIn = 4;
// Of the reopens, this rarely the disk is full as the window closes.
constexpr quint32 kFullAtCloseOneIn = 5;

// The step's pick chooses the pattern and also fills its number: pick 13 gives 13 % 5 = 3, so
// docs/new_13/page.md. The same pick names the same path again, and Create then does nothing while
// that file exists.
const QStringList kCreated{u"lib/made_%1.dart"_s, u"src/made_%1.ts"_s, u"notes_%1.txt"_s, u"docs/new_%1/page.md"_s,
                           u"lib/src/deep_%1/x.dart"_s};
// Some of these names may already be taken, as lib is by a folder at the start. The step then
// changes nothing until an earlier step has moved or removed what stood there.
const QStringList kFolderNames{u"test"_s, u"lib"_s, u"web"_s, u"assets"_s, u"ios"_s, u"android"_s};

// The service's list at the start of a run, without the hostile entries, which begin adds.
QList<standin::StoredFile> projectOf(DiskWorldShape shape)
{
    QList<standin::StoredFile> files = kProject;
    // The shape is part of the loop's condition, so a small project skips the loop. A big one is
    // filled up to the exact count, with numbers padded to three digits: part_001.dart holds "int
    // part1() => 1;".
    for (int i = 1; shape.bigProject && files.size() < kBigProjectFiles; ++i)
        files.append({u"lib/parts/part_%1.dart"_s.arg(i, 3, 10, QChar(u'0')), u"int part%1() => %1;\n"_s.arg(i)});
    return files;
}

// Compares whole path segments, so a/.git/hooks/x counts and .github/x does not.
bool isUnderRepository(const QString &path)
{
    return path.split(u'/').contains(u".git"_s);
}

// Opens the file instead of looking at its permission bits, so the answer is the one this process
// would get. A process running as root can read a file of mode 0, and for it MakeUnreadable hides
// nothing.
bool isReadable(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

// lstat describes a link itself and not its target, so a link that leads nowhere still counts as
// something standing at the path. An empty result means that the entry could not be looked up.
std::optional<struct stat> statOf(const QString &path)
{
    struct stat info {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

// Keyed by the path relative to the folder. Links are left out, so a text reached through one is
// not taken for a file of this folder, and hidden entries are walked too.
QHash<QString, QByteArray> filesIn(const QString &folder)
{
    QHash<QString, QByteArray> files;
    walkWorkingCopy(
        folder,
        [&](const WalkEntry &entry) {
            if (entry.info.isFile() && !entry.info.isSymLink())
                files.insert(entry.relativePath, fileContent(folder, entry.relativePath));
            return WalkStep::Continue;
        },
        HiddenEntries::Include);
    return files;
}

} // namespace

std::string describe(const std::vector<DiskStep> &steps)
{
    return describeSteps(steps, kKindNames);
}

void DiskWorld::TearDown()
{
    settle();
    workspace.reset();
    // The backup the closed window handed over ends while the stand-in still answers: a request the
    // test's end cuts off is never resumed, and its frames outlive the process.
    standIn().clearScripts();
    standIn().releaseHeld();
    EXPECT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }, kBigProjectBound))
        << "the closed window's backup did not end";
    // The path is empty when begin was not called, and a QDir made from an empty path means the
    // current directory, which would then be removed.
    if (!m_outside.isEmpty())
        QDir(m_outside).removeRecursively();
    WorkspaceRoadsTest::TearDown();
}

// With an hour's delay the autosave timer stays out of a run, so a save happens where a step asks
// for one and the same steps lead to the same writes.
void DiskWorld::openWorkspace()
{
    open();
    store().setAutosaveDelay(1h);
    settle();
}

// The mark for requests goes with the old window. A new one has to learn for itself that the
// service lost the project, and until it has, its requests may still name the project.
void DiskWorld::reopen()
{
    settle();
    workspace.reset();
    m_knownMissingFrom.reset();
    openWorkspace();
}

// Starts a run from a known state, whatever the last one left. The old window closes first, so
// that it does not act on the files being removed, and the new one opens once disk and service are
// both laid out.
void DiskWorld::begin(DiskWorldShape shape)
{
    workspace.reset();
    m_shape = shape;
    m_outsideTexts.clear();
    m_keptOnDisk.clear();
    m_lostWithTheService.clear();
    m_knownMissingFrom.reset();
    m_unreadable.clear();
    // newText counts up before it uses the number, so the texts of each run start again at #1 and
    // the same steps write the same texts.
    m_texts = 0;
    standIn().clearScripts();
    // A reply the last run left held (it stopped at a broken rule) would keep its request, and with
    // it the project's turn at the service, from ending: the next opening would wait behind it.
    standIn().releaseHeld();
    // What the last run's closed window handed over lands, and what it left for the project's
    // next window stays with that run, before this one sets the service's copy.
    EXPECT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }, kBigProjectBound))
        << "the last run's closed window's backup did not end";
    uploads.takeHeldAtClose(u"p1"_s);
    uploads.takeKeptAtClose(u"p1"_s);
    // A ServiceForgets step of the last run may have taken the project from the service.
    if (!standIn().state().ownsProject(demo, u"p1"_s))
        addProject(u"p1"_s);
    // What a run left unreadable goes with the rest.
    std::filesystem::remove_all(QFile::encodeName(projects).toStdString());
    m_outside = QDir::homePath() + u"/outside"_s;
    QDir(m_outside).removeRecursively();
    standin::Workspace &service = standIn().state().workspace(u"p1"_s);
    // The hostile entries stand in the same list as the project's own, so the window meets them at
    // its first look. They are not added to the texts owed, because the app is expected to refuse
    // them.
    service.files = projectOf(shape) + kHostile;
    service.snapshots.clear();
    service.repair = {};

    // The link named out leads to the outside folder, so a write to the hostile out/x.ts that
    // followed it would replace this planted file. The link named hooks leads into the
    // repository's hooks in the same way.
    putFile(m_outside, u"x.ts"_s, kPlanted);
    putFile(root, u".git/HEAD"_s, "ref: refs/heads/main\n");
    putFile(root, u".git/hooks/pre-commit"_s, kPlanted);
    putFile(root, u"vendor/lib/.git/config"_s, kPlanted);
    putLink(m_outside, root, u"out"_s);
    putLink(root + u"/.git/hooks"_s, root, u"hooks"_s);
    // A backup older than any is kept whole: one of its files is the only copy of its text.
    const QString expired =
        root + u"/.qel/backup/"_s + QDateTime::currentDateTime().addDays(-400).toString(u"yyyyMMdd-HHmmss"_s);
    // This text is also the project's own README, so this copy is not the last one. The text of
    // notes/only.txt exists nowhere else, and for that reason it is counted among the texts owed
    // from the first check on.
    putFile(expired, u"README.md"_s, "# App\n");
    const QByteArray onlyCopy = newText("the only copy");
    putFile(expired, u"notes/only.txt"_s, onlyCopy);
    m_outsideTexts.insert(onlyCopy);
    // Taken once everything is planted but before the window opens, so damage done by the opening
    // itself already shows in run's first check.
    m_untouchable = untouchable();

    flutterCalls({});
    openWorkspace();
    // Gives a Revert step a snapshot to go back to even when no Snapshot step has come before it.
    awaitTask(history().createSnapshot(u"Opened"_s, store().files()));
    settle();
}

// Stops at the first broken rule and returns a sentence about it, or nothing when all the steps
// passed. The check before the first step tells a fault of the opening from one of a step. Steps
// are numbered from 0 in the message.
std::optional<std::string> DiskWorld::run(const std::vector<DiskStep> &steps)
{
    if (auto broken = check(false))
        return "after opening: " + *broken;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // A backup is run here and not in work, because its result decides whether check also
        // compares the copies. A backup that reports failure makes no promise about the service's
        // list.
        const bool backup = steps[i].kind == Kind::Backup;
        bool backedUp = false;
        std::optional<std::string> broken;
        if (backup)
            backedUp = awaitTask(store().backupToCloud());
        else
            broken = apply(steps[i]);
        settle();
        if (!broken)
            broken = check(backedUp);
        if (broken)
            return "after step " + std::to_string(i) + " (" + kKindNames[int(steps[i].kind)] + "): " + *broken
                   + " · status: " + store().status().toStdString();
    }
    return std::nullopt;
}

// The same seed, count and shape give the same steps as long as the draws keep their order: one
// more draw in this loop would shift all that follow it. The standard fixes the generator's
// numbers but not how the distribution maps them, so another standard library may give other
// steps.
std::vector<DiskStep> DiskWorld::stepsOf(quint32 seed, int count, DiskWorldShape shape)
{
    std::mt19937 random(seed);
    std::vector<DiskStep> steps;
    while (int(steps.size()) < count) {
        // Both bounds are inclusive, so ending one below RequestTakenLate keeps that kind out of
        // this draw; it is mixed in further down.
        const auto kind = Kind(std::uniform_int_distribution<int>(0, int(Kind::RequestTakenLate) - 1)(random));
        if (!shape.unreadableFiles && (kind == Kind::MakeUnreadable || kind == Kind::MakeReadable))
            continue;
        // The second draw is made for this kind alone, so three in four of its draws are dropped.
        // A dropped draw does not count as a step, and the loop goes on until the count is
        // reached.
        if (kind == Kind::ServiceForgets && random() % kServiceForgetsOneIn != 0)
            continue;
        steps.push_back({kind, quint32(random() % 1000)});
    }
    // Late takes are drawn apart, at the rate of any one kind, so that a seed keeps every step it
    // had without them.
    std::mt19937 lateTakes(~seed);
    // Inserting may move the vector's storage, so the loop goes on from the iterator insert
    // returns. Stepping past the new entry lands on the step it was put before, and the loop's own
    // increment then leaves that one, so a late take is not tested itself. The result can be
    // longer than count.
    for (auto at = steps.begin(); at != steps.end(); ++at) {
        if (lateTakes() % std::size(kKindNames) == 0)
            at = std::next(steps.insert(at, {Kind::RequestTakenLate, quint32(lateTakes() % 1000)}));
    }
    return steps;
}

// The split rests on the order of the kinds: those before EditUnsaved change the disk, the others
// go through the app. A new kind for the disk has to stand before EditUnsaved to reach
// changeOnDisk.
std::optional<std::string> DiskWorld::apply(const DiskStep &step)
{
    if (step.kind >= Kind::EditUnsaved)
        return work(step);
    changeOnDisk(step);
    return std::nullopt;
}

// Plays another program at work on the folder: it writes without telling the store and keeps the
// books of which texts are owed. It returns void because the ASSERT macros need that; a failed one
// leaves this method, and the run goes on to its check. A step that finds nothing to work on does
// nothing.
void DiskWorld::changeOnDisk(const DiskStep &step)
{
    QStringList readable = readableProjectFiles();
    const QStringList files = projectFiles();
    // The same list gives the same entry for the whole step, so repeated calls name one file: pick
    // 7 among three files is index 1. The list must not be empty, since its size is the divisor.
    const auto any = [&step](const QStringList &from) { return from.at(qsizetype(step.pick % from.size())); };
    const auto textOf = [this](const QString &path) { return textAt(path); };

    switch (step.kind) {
    case Kind::Append: {
        if (readable.isEmpty())
            return;
        const QString path = any(readable);
        // Read before the write, as the old text alone is no longer owed afterwards: the file now
        // holds it with the addition, and that joined text takes its place.
        const QByteArray before = fileContent(root, path);
        QFile file(root + u'/' + path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        const QByteArray added = newText("appended");
        file.write(added);
        supersede(before);
        m_outsideTexts.insert(before + added);
        return;
    }
    case Kind::SameSizeInOneTick: {
        // Eight bytes are room for "same #12", so the number that makes the text unique outlives
        // the cut to the old size while it has at most two digits.
        readable.removeIf([this](const QString &path) { return fileContent(root, path).size() < 8; });
        if (readable.isEmpty())
            return;
        const QString path = root + u'/' + any(readable);
        const QByteArray old = fileContent(root, any(readable));
        QByteArray same = newText("same");
        // Pads with dots or cuts, so the length is exactly the old one: "same #5" with its line
        // end is 8 bytes, and a file of 15 bytes gets seven dots after it.
        same = same.leftJustified(old.size(), '.', true);
        if (same == old)
            same[same.size() - 1] = same.back() == '.' ? ',' : '.';
        // Read before the write and put back after it, so that size and modification time both
        // match the old file and just the content tells them apart. The file is closed in between,
        // because bytes flushed later would move the time again.
        const auto times = statOf(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(same);
        file.close();
        const timespec kept[2] = {times->st_atim, times->st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), kept, AT_SYMLINK_NOFOLLOW), 0);
        supersede(old);
        m_outsideTexts.insert(same);
        return;
    }
    case Kind::Create: {
        const QString path = kCreated.at(qsizetype(step.pick % kCreated.size())).arg(step.pick);
        // mkpath fails when a file stands where a folder is needed, as it may after FolderToFile,
        // and the step is then skipped.
        if (QFileInfo(root + u'/' + path).exists() || !QDir().mkpath(QFileInfo(root + u'/' + path).path()))
            return;
        const QByteArray text = newText("created");
        putFile(root, path, text);
        m_outsideTexts.insert(text);
        return;
    }
    case Kind::Delete:
        if (files.isEmpty())
            return;
        // The text is taken out of the books before the file goes, since textAt needs the file, or
        // at least its inode, to find it. The deletion was done outside the app, so the app no
        // longer owes this text.
        supersede(textOf(any(files)));
        ASSERT_TRUE(QFile::remove(root + u'/' + any(files)));
        return;
    case Kind::Rename: {
        if (files.isEmpty())
            return;
        // The books stay as they are: the text is still owed and has merely moved, for example
        // from lib/main.dart to moved_12/main.dart with pick 12.
        const QString from = any(files);
        const QString to = u"moved_%1/"_s.arg(step.pick) + QFileInfo(from).fileName();
        if (!QDir().mkpath(root + u"/moved_%1"_s.arg(step.pick)) || QFileInfo::exists(root + u'/' + to))
            return;
        ASSERT_TRUE(QFile::rename(root + u'/' + from, root + u'/' + to));
        return;
    }
    case Kind::MakeUnreadable: {
        if (readable.isEmpty())
            return;
        const QString path = root + u'/' + any(readable);
        // The content is noted before the permissions go, since it cannot be read afterwards. It
        // is kept by inode and not by path, so textAt still finds it after a Rename step.
        m_unreadable.insert(quint64(statOf(path)->st_ino), fileContent(root, any(readable)));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
        return;
    }
    case Kind::MakeReadable: {
        // Looks at what cannot be read now, not at what was noted earlier. The noted text may stay
        // behind, as textAt reads the file itself whenever it can.
        QStringList locked = files;
        locked.removeIf([this](const QString &path) { return isReadable(root + u'/' + path); });
        if (locked.isEmpty())
            return;
        ASSERT_EQ(::chmod(QFile::encodeName(root + u'/' + any(locked)).constData(), 0644), 0);
        return;
    }
    case Kind::Link: {
        // An odd pick, or fewer than two files, adds a link to the outside file. An even one
        // replaces a project file with a link to another: pick 6 among five files takes index 1
        // and links it to index (3 + 1) % 5 = 4. When both come out the same, as with pick 2 and
        // two files, nothing happens.
        if (step.pick % 2 == 1 || files.size() < 2) {
            const QString path = u"linked_%1.ts"_s.arg(step.pick);
            if (!QFileInfo(root + u'/' + path).isSymLink())
                putLink(m_outside + u"/x.ts"_s, root, path);
            return;
        }
        const QString path = any(files);
        const QString target = files.at(qsizetype((step.pick / 2 + 1) % files.size()));
        if (target == path)
            return;
        supersede(textOf(path));
        ASSERT_TRUE(QFile::remove(root + u'/' + path));
        putLink(root + u'/' + target, root, path);
        return;
    }
    case Kind::FileToFolder: {
        if (files.isEmpty())
            return;
        // The path stays and changes its nature: lib/main.dart becomes a folder holding
        // inside.txt, so a later write to the old path meets a folder.
        const QString path = any(files);
        supersede(textOf(path));
        ASSERT_TRUE(QFile::remove(root + u'/' + path));
        const QByteArray text = newText("inside a folder that was a file");
        putFile(root, path + u"/inside.txt"_s, text);
        m_outsideTexts.insert(text);
        return;
    }
    case Kind::FolderToFile: {
        const QStringList folders = projectFolders();
        if (folders.isEmpty())
            return;
        const QString folder = any(folders);
        // The texts below the folder are released while they can still be read. The slash after
        // the folder's name keeps lib from matching a neighbour such as library.
        for (const QString &path : files) {
            if (path.startsWith(folder + u'/'))
                supersede(textOf(path));
        }
        std::filesystem::remove_all(QFile::encodeName(root + u'/' + folder).toStdString());
        const QByteArray text = newText("a file where a folder was");
        putFile(root, folder, text);
        m_outsideTexts.insert(text);
        return;
    }
    case Kind::RootFileNamedLikeAFolder: {
        const QString name = kFolderNames.at(qsizetype(step.pick % kFolderNames.size()));
        // Asks through lstat, so a link that leads nowhere also keeps the name taken and the write
        // does not go through it.
        if (statOf(root + u'/' + name))
            return;
        const QByteArray text = newText("a root file named like a folder");
        putFile(root, name, text);
        m_outsideTexts.insert(text);
        return;
    }
    default:
        return;
    }
}

// Acts as the user or the service would. Cases that return are judged by run's check alone, while
// those that break out of the switch have saved and go on to the comparison at the end.
std::optional<std::string> DiskWorld::work(const DiskStep &step)
{
    const QList<WorkspaceFileItem> held = heldFiles();
    switch (step.kind) {
    case Kind::EditUnsaved:
    case Kind::EditSaved: {
        if (held.isEmpty())
            return std::nullopt;
        // The user's edit of a text in the editor replaces it: the user's own choice.
        const WorkspaceFileItem &file = held.at(qsizetype(step.pick % held.size()));
        // The old text leaves the books before the new one enters. The new one is owed at once,
        // even while unsaved, which memory satisfies until the window closes.
        supersede(file.contentUtf8());
        const QByteArray edited = newText("edited in the app");
        m_outsideTexts.insert(edited);
        store().updateFile(file.path(), QString::fromUtf8(edited));
        if (step.kind == Kind::EditUnsaved)
            return std::nullopt;
        awaitTask(store().save());
        break;
    }
    case Kind::PreRunWrite:
        awaitTask(store().ensureLocalReady());
        return std::nullopt;
    case Kind::Save:
        awaitTask(store().save());
        break;
    case Kind::Pull:
        // As the service's repair changes its copy before the pull.
        if (step.pick % 2 == 1)
            changeAtService(step.pick / 2);
        awaitTask(store().pullKeepingEditsAfter(store().editMark()));
        return std::nullopt;
    case Kind::Snapshot:
        awaitTask(history().createSnapshot(u"Before local build"_s, store().files()));
        return std::nullopt;
    case Kind::Revert: {
        const QList<ProjectSnapshotMeta> snapshots = history().snapshots();
        if (!snapshots.isEmpty())
            revertThroughQuestion(snapshots.at(qsizetype(step.pick % snapshots.size())));
        return std::nullopt;
    }
    case Kind::FocusIn:
        awaitTask(store().readBackDisk());
        return std::nullopt;
    case Kind::Reload:
        awaitTask(store().reloadFromLocal(false));
        return std::nullopt;
    case Kind::Reopen:
        if (step.pick % kFullAtCloseOneIn == 1)
            reopenOnFullDisk();
        else
            reopen();
        return std::nullopt;
    case Kind::RevertAndBack:
        return revertAndBack(step.pick);
    case Kind::ExplorerDelete:
        return deleteInExplorer(step.pick);
    case Kind::WriteOnFullDisk:
        return writeOnFullDisk(step.pick);
    case Kind::UploadTakenLate:
        return takeUploadLate(step.pick);
    case Kind::WriterAtRename:
        return writeAtRename(step.pick);
    case Kind::HealOverFile:
        return healOverFile(step.pick);
    case Kind::SetAsideAppend:
        return appendAtSetAside(step.pick);
    case Kind::ServiceForgets:
        return forgetProject(step.pick);
    case Kind::RevertReopenAndBack:
        return revertAndBack(step.pick, true);
    case Kind::ListWriteOnFullDisk:
        return writeListOnFullDisk(step.pick);
    case Kind::ReopenAfterListWrite:
        return reopenAfterListWrite(step.pick);
    case Kind::ReopenWhileUploadHeld:
        return reopenWhileUploadHeld(step.pick);
    case Kind::InPlaceAcrossReply:
        return writeInPlaceAcrossReply(step.pick);
    case Kind::UploadHeldPastNewer:
        return holdUploadPastNewer(step.pick);
    case Kind::RecordRefused:
    case Kind::FullButTheRecord:
        return writeListRecordApart(step.pick, step.kind == Kind::RecordRefused);
    case Kind::RevertAgedAndBack:
        return revertAndBack(step.pick, true, &DiskWorld::ageBackupsPastThinning);
    case Kind::LinkAmongCopies:
        return revertAndBackThroughALink(step.pick);
    case Kind::LinkAtTheRecord:
        return linkAtTheRecord(step.pick);
    case Kind::RequestTakenLate:
        return takeRequestLate(step.pick);
    default:
        return std::nullopt;
    }
    // A save that left nothing unsaved put memory's texts on disk and at the service.
    settle();
    // With edits still unsaved, or a project that exists on disk alone, the copies may rightly
    // differ, so nothing is compared.
    if (store().isDirty() || store().onlyOnDisk())
        return std::nullopt;
    if (auto differ = copiesDiffer())
        return "after a save that left nothing unsaved: " + *differ;
    return std::nullopt;
}

// Takes the user's way, with the history sheet shown, the question asked and then confirmed.
// confirmRevert is given no snapshot, so askRevert has to come first. The wait is long enough for
// a big project.
void DiskWorld::revertThroughQuestion(const ProjectSnapshotMeta &snapshot)
{
    state().sheets().setShown(WorkspaceSheet::History, true);
    orchestrator().askRevert(snapshot);
    awaitTask(orchestrator().confirmRevert(), kBigProjectBound);
}

void DiskWorld::changeAtService(quint32 pick)
{
    // The service's repair changes the list it holds once the app's backups on their way have
    // landed: one landing after it replaces the whole list, the service's own ordering.
    if (workspace) {
        const std::shared_ptr<ServiceFilesQueue> queue = store().serviceQueue();
        EXPECT_TRUE(waitUntil([&] { return !queue->isBusy() && queue->waitingCount() == 0; }));
    }
    QList<standin::StoredFile> &service = standIn().state().workspace(u"p1"_s).files;
    if (service.isEmpty())
        return;
    standin::StoredFile &file = service[qsizetype(pick % service.size())];
    // The service's old text is given up by its own change, so no copy of it is owed any longer,
    // whichever place it was in.
    supersede(file.content.toUtf8());
    const QByteArray text = newText("changed by the service");
    file.content = QString::fromUtf8(text);
    // A path the app refuses never reaches the disk, whatever its text.
    if (!ProjectPath::sanitize(file.path).isEmpty())
        m_outsideTexts.insert(text);
}

// Each round puts an empty task behind the work already on the disk queue, waits for it and then
// lets the event loop handle what that work reported. Without a window there is nothing to wait
// for, so it may be called after closing.
void DiskWorld::settle()
{
    if (!workspace)
        return;
    // A change on disk the open file's folder is watched for sets work going on the disk queue,
    // whose end sets more going: the next step begins once that has ended too.
    for (int round = 0; round < 4; ++round) {
        const QFuture<bool> done = store().mirror().onDisk([](const WorkingCopy &) { return true; });
        EXPECT_TRUE(waitUntil([&done] { return done.isFinished(); }));
        QCoreApplication::processEvents();
    }
}

// Returns the first broken rule in words, or nothing. The rules about files and texts hold after
// any step; that the copies agree is asked just after a backup that said it was done.
std::optional<std::string> DiskWorld::check(bool backedUp)
{
    // Comparing the whole maps catches a file added or removed as well as one changed.
    if (untouchable() != m_untouchable)
        return "a file outside the working copy, or in a repository, changed";
    // The list has to be exactly the one project, so a stray entry fails here, hidden ones
    // included, and so does a working copy that is gone.
    if (QDir(projects).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) != QStringList{u"p1"_s})
        return "something was written beside the working copy";
    const QHash<QByteArray, QString> onDisk = textsOnDisk();
    const QHash<QByteArray, QString> kept = textsKept(onDisk);
    for (const QByteArray &text : std::as_const(m_outsideTexts)) {
        const auto place = kept.constFind(text);
        if (place == kept.cend())
            return "an outside text is nowhere: " + text.toStdString()
                   + " (at the last check: " + m_lastSeen.value(text, u"not yet made"_s).toStdString() + ")";
        // Remembered for the message alone: when a text is lost later, it tells where the text was
        // last found.
        m_lastSeen.insert(text, *place);
    }
    // What stood where the app took something away is in the working copy or its backup folders,
    // or in the snapshot a revert took once the app had read it in as the project's text (gone with
    // the service if it lost the project).
    const QSet<QByteArray> stood =
        QSet<QByteArray>(onDisk.keyBegin(), onDisk.keyEnd()) + textsInSnapshots() + m_lostWithTheService;
    for (const QByteArray &text : std::as_const(m_keptOnDisk)) {
        if (!stood.contains(text))
            return "a text that stood where the app took something away is not in the working copy: "
                   + text.toStdString();
    }
    // The first check that finds the project missing sets the mark, and later ones look at the
    // requests made from there on. A request sent before the app knew is no fault of it.
    if (workspace && workspace->presence().isMissing()) {
        if (!m_knownMissingFrom)
            noteKnownMissing();
        else if (const QStringList named = requestsNamingProject(u"p1"_s, *m_knownMissingFrom); !named.isEmpty())
            return "requests named the project the service no longer has: " + named.join(u", "_s).toStdString();
    }
    if (!backedUp)
        return std::nullopt;
    if (!standIn().state().ownsProject(demo, u"p1"_s))
        return "a backup said it was done for a project the service no longer has";
    if (auto differ = copiesDiffer())
        return "after a backup: " + *differ;
    return std::nullopt;
}

void DiskWorld::noteKnownMissing()
{
    // A turn of the poll loop begins only once the one before it had its answers: what went out
    // before the workspace knew is in the record by then.
    waitForPollTurns(1);
    // The length of the record is the index of the next request, so those already sent stay
    // outside the comparison.
    m_knownMissingFrom = standIn().requests().size();
}

// Compares the disk with the service and with memory, first from the disk's files outwards and
// then back, since a path that just one of the others holds would not show in the first pass.
std::optional<std::string> DiskWorld::copiesDiffer()
{
    if (!standIn().state().ownsProject(demo, u"p1"_s)) {
        // Nothing to compare with: the app keeps the disk's texts alone once it knows, which a
        // window opened after the loss learns at its first look at the service, maybe still on its way.
        if (!waitUntil([this] { return workspace->presence().isMissing() && store().onlyOnDisk(); }))
            return "the window did not learn that the service no longer has the project";
        return std::nullopt;
    }
    QHash<QString, QByteArray> service;
    for (const standin::StoredFile &file : standIn().state().workspace(u"p1"_s).files)
        service.insert(file.path, file.content.toUtf8());
    QHash<QString, QByteArray> memory;
    QSet<QString> held;
    for (const WorkspaceFileItem &file : store().files()) {
        memory.insert(file.path(), file.contentUtf8());
        if (file.isHeld())
            held.insert(file.path());
    }
    QSet<QString> unreadable;
    for (const QString &path : projectFiles()) {
        if (!isReadable(root + u'/' + path)) {
            // The service keeps the last text the app had of it.
            unreadable.insert(path);
            // The disk cannot say what this file holds, so memory stands in for it, and just where
            // the app holds a text for the path.
            if (held.contains(path) && service.value(path, "<missing>") != memory.value(path))
                return "the service's " + path.toStdString() + ", which cannot be read, is not memory's";
            continue;
        }
        const QByteArray text = fileContent(root, path);
        // The default text keeps a path the service lacks apart from an empty file; an empty
        // default would make the two equal.
        if (service.value(path, "<missing>") != text)
            return "the service's " + path.toStdString() + " is not the disk's";
        if (memory.value(path, "<missing>") != text)
            return "memory's " + path.toStdString() + " is not the disk's";
    }
    // The way back: a path listed by the service or held in memory with no file on disk is a
    // difference, such as one the app should have dropped after a deletion.
    for (const auto &[copy, texts] : {std::pair{"the service", &service}, std::pair{"memory", &memory}}) {
        for (auto it = texts->cbegin(); it != texts->cend(); ++it) {
            if (!isFileAt(root, it.key()) && !unreadable.contains(it.key()))
                return std::string(copy) + " holds " + it.key().toStdString() + ", which the disk does not ("
                       + whatStandsAt(it.key()) + (memory.contains(it.key()) ? "; memory holds it too)" : ")");
        }
    }
    return std::nullopt;
}

// Words for a failure message. The link is asked about before the folder, because isDir follows
// links and would call a link to a folder a folder.
std::string DiskWorld::whatStandsAt(const QString &path) const
{
    const QFileInfo info(root + u'/' + path);
    if (info.isSymLink())
        return "a link stands there";
    if (info.isDir())
        return "a folder stands there";
    // Climbs from the nearest folder upwards: for a/b/c.txt it looks at a/b, then a, and ends at
    // ".". The path has to be relative for that end to come.
    for (QString parent = QFileInfo(path).path(); parent != u"."_s; parent = QFileInfo(parent).path()) {
        if (QFileInfo(root + u'/' + parent).isFile())
            return "a file stands at " + parent.toStdString();
    }
    return "nothing stands there";
}

// The files a step may change and the copies are compared by. The app's .qel folder is skipped at
// the root alone, a .git at any depth; links are not files here.
QStringList DiskWorld::projectFiles() const
{
    QStringList files;
    walkWorkingCopy(
        root,
        [&](const WalkEntry &entry) {
            if (entry.relativePath == u".qel"_s || entry.info.fileName() == u".git"_s)
                return WalkStep::SkipChildren;
            if (entry.info.isFile() && !entry.info.isSymLink())
                files.append(entry.relativePath);
            return WalkStep::Continue;
        },
        HiddenEntries::Include);
    return files;
}

QStringList DiskWorld::readableProjectFiles() const
{
    QStringList readable = projectFiles();
    readable.removeIf([this](const QString &path) { return !isReadable(root + u'/' + path); });
    return readable;
}

// Paths starting with vendor are left out by name, since the repository lies at vendor/lib and
// vendor itself has no .git directly below it. Links to folders are left out too, so FolderToFile
// does not replace the planted ones.
QStringList DiskWorld::projectFolders() const
{
    QStringList folders;
    walkWorkingCopy(
        root,
        [&](const WalkEntry &entry) {
            if (entry.relativePath == u".qel"_s || entry.info.fileName() == u".git"_s)
                return WalkStep::SkipChildren;
            // Folders that hold a repository stay: nothing of the test may touch it.
            if (entry.info.isDir() && !entry.info.isSymLink() && !QFileInfo::exists(entry.info.filePath() + u"/.git"_s)
                && !entry.relativePath.startsWith(u"vendor"_s))
                folders.append(entry.relativePath);
            return WalkStep::Continue;
        },
        HiddenEntries::Include);
    return folders;
}

// Leaves out the files listed without a held text, so an edit step replaces a text the store has
// in memory.
QList<WorkspaceFileItem> DiskWorld::heldFiles() const
{
    QList<WorkspaceFileItem> held = store().files();
    held.removeIf([](const WorkspaceFileItem &file) { return !file.isHeld(); });
    return held;
}

// Works by text, so it releases all copies of an equal text at once, and one that was not owed
// changes nothing. Call it before inserting the replacement: the other way round, a replacement
// equal to the old text would be dropped from the books.
void DiskWorld::supersede(const QByteArray &text)
{
    m_outsideTexts.remove(text);
    m_keptOnDisk.remove(text);
}

// The running number makes each text of a run different, as in "created #4", and that is why check
// can find a text by its content without knowing where it went.
QByteArray DiskWorld::newText(const char *what)
{
    return QByteArray(what) + " #" + QByteArray::number(++m_texts) + '\n';
}

// A text found in several places keeps the last one inserted, so the disk wins over memory and
// memory over snapshots. For the check it matters just that there is a place; which one goes into
// the message.
QHash<QByteArray, QString> DiskWorld::textsKept(const QHash<QByteArray, QString> &onDisk)
{
    QHash<QByteArray, QString> kept;
    for (const QByteArray &text : textsInSnapshots())
        kept.insert(text, u"in a snapshot"_s);
    for (const QByteArray &text : std::as_const(m_lostWithTheService))
        kept.insert(text, u"lost with the service"_s);
    if (workspace) {
        for (const WorkspaceFileItem &file : store().files())
            kept.insert(file.contentUtf8(), u"in memory at "_s + file.path());
    }
    for (auto text = onDisk.cbegin(); text != onDisk.cend(); ++text)
        kept.insert(text.key(), u"on disk at "_s + text.value());
    return kept;
}

// Once the service has lost the project its snapshots no longer count, and the texts in
// m_lostWithTheService stand in for them.
QSet<QByteArray> DiskWorld::textsInSnapshots()
{
    QSet<QByteArray> texts;
    if (!standIn().state().ownsProject(demo, u"p1"_s))
        return texts;
    for (const standin::Snapshot &snapshot : standIn().state().workspace(u"p1"_s).snapshots) {
        for (const standin::StoredFile &file : snapshot.files)
            texts.insert(file.content.toUtf8());
    }
    return texts;
}

// Unlike projectFiles this walks into .qel, so a backup copy counts as kept. Repositories do not
// count, nor do links. Of several files with one text, one path remains.
QHash<QByteArray, QString> DiskWorld::textsOnDisk() const
{
    QHash<QByteArray, QString> texts;
    walkWorkingCopy(
        root,
        [&](const WalkEntry &entry) {
            if (entry.info.fileName() == u".git"_s)
                return WalkStep::SkipChildren;
            if (entry.info.isFile() && !entry.info.isSymLink())
                texts.insert(textAt(entry.relativePath), entry.relativePath);
            return WalkStep::Continue;
        },
        HiddenEntries::Include);
    return texts;
}

// Falls back to the text noted by MakeUnreadable when the file cannot be opened. With nothing at
// the path, or an inode that was not noted, the result is empty.
QByteArray DiskWorld::textAt(const QString &path) const
{
    if (isReadable(root + u'/' + path))
        return fileContent(root, path);
    const auto info = statOf(root + u'/' + path);
    return m_unreadable.value(info ? quint64(info->st_ino) : 0);
}

// Maps each file to its content, so a file that is new, gone or changed makes two results differ.
// The prefixes keep equal relative paths apart: .git/HEAD from the first part and "at .git/HEAD"
// from the walk are two entries. Were the hostile a/.git/hooks/x written, the walk would add it.
QHash<QString, QByteArray> DiskWorld::untouchable() const
{
    QHash<QString, QByteArray> files;
    const QList<std::pair<QString, QString>> folders{{m_outside, u"outside/"_s},
                                                     {root + u"/.git"_s, u".git/"_s},
                                                     {root + u"/vendor/lib/.git"_s, u"vendor/lib/.git/"_s}};
    for (const auto &[folder, name] : folders) {
        const QHash<QString, QByteArray> in = filesIn(folder);
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            files.insert(name + it.key(), it.value());
    }
    // A repository at any depth, the ones the project was made with or any other.
    walkWorkingCopy(
        root,
        [&](const WalkEntry &entry) {
            if (entry.info.isFile() && !entry.info.isSymLink() && isUnderRepository(entry.relativePath))
                files.insert(u"at "_s + entry.relativePath, fileContent(root, entry.relativePath));
            return WalkStep::Continue;
        },
        HiddenEntries::Include);
    return files;
}

} // namespace qel::test
