// The working copy belongs to the user too: a terminal, npm, git or a generator changes it under the
// app, and whatever runs next (Run, a save, a backup, the chat's cloud repair, a revert) keeps
// that change or sets it aside by name, never overwrites it unseen. Driven through the real
// workspace, the stand-in and the fake tools; disk, store, editor and service compared.
#include "WorkspaceRoadsFixture.h"

#include "service/APIClientTesting.h"
#include "service/ServicePaths.h"
#include "support/GivenUpTimeouts.h"
#include "support/TestCases.h"
#include "support/WithoutReadAll.h"
#include "workspace/chat/ChatBuildAction.h"
#include "workspace/editor/TerminalStore.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/orchestration/WorkspaceSheets.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTimer>

#include <sys/stat.h>

using namespace qel;
using namespace qel::test;
using standin::StoredFile;

namespace {

const QString kMain = u"lib/main.dart"_s;
const QString kReadme = u"README.md"_s;
const QString kMadeHere = u"lib/made_here.dart"_s;
const QString kMoved = u"docs/README.md"_s;
const QByteArray kMainText = "void main() {}\n";
const QByteArray kReadmeText = "# App\n";
const QByteArray kAppended = kMainText + "// edited in the terminal\n";
const QByteArray kReplaced = "void main() { formatted(); }\n";
const QByteArray kMadeText = "// made in the terminal\n";
const QByteArray kRepairedPubspec = "name: app\n# repaired by the service\n";
const QString kInsideReadme = u"README.md/notes.md"_s;
const QString kRootTest = u"test"_s;
const QByteArray kRootTestText = "a root file named test\n";
const QByteArray kLibFileText = "a file where the folder lib was\n";
// What a file that cannot be read is, to a look at the disk.
const QByteArray kUnreadable = "<missing>";

const QList<StoredFile> kProject{{u"pubspec.yaml"_s, u"name: app\n"_s},
                                 {kMain, QString::fromUtf8(kMainText)},
                                 {kReadme, QString::fromUtf8(kReadmeText)}};

enum class Change {
    Append,
    Replace,
    Create,
    Delete,
    Rename,
    Unreadable, // a pipe: nothing reads it whole
    Link,       // README.md replaced by a link to lib/main.dart
    FileToFolder,
    FolderToFile,
    RootTestFile,
    ModeZero, // README.md made unreadable by its mode
};
enum class Next { Run, Save, Backup, CloudRepair, Revert };

struct OutsideChange {
    std::string name;
    Change change;
    Next next;
};

std::vector<OutsideChange> everyCase()
{
    const std::vector<std::pair<Change, std::string>> changes{{Change::Append, "append"},
                                                              {Change::Replace, "replace"},
                                                              {Change::Create, "create"},
                                                              {Change::Delete, "delete"},
                                                              {Change::Rename, "rename"},
                                                              {Change::Unreadable, "made_unreadable"},
                                                              {Change::Link, "replaced_by_a_link"},
                                                              {Change::FileToFolder, "file_to_folder"},
                                                              {Change::FolderToFile, "folder_to_file"},
                                                              {Change::RootTestFile, "root_file_named_test"},
                                                              {Change::ModeZero, "mode_000"}};
    const std::vector<std::pair<Next, std::string>> nexts{{Next::Run, "run"},
                                                          {Next::Save, "save"},
                                                          {Next::Backup, "backup"},
                                                          {Next::CloudRepair, "cloud_repair"},
                                                          {Next::Revert, "revert"}};
    std::vector<OutsideChange> cases;
    for (const auto &[change, changeName] : changes) {
        for (const auto &[next, nextName] : nexts)
            cases.push_back({changeName + "_then_" + nextName, change, next});
    }
    return cases;
}

// What each copy holds after the change and what ran next.
struct Holding {
    Texts disk; // regular files; README.md may be the pipe instead
    Texts store;
    QByteArray editor; // unless the open file stopped being one
    bool editorStaysOnAGoneFile = false;
    Texts service;
    QString setAside; // the path whose outside version a backup folder keeps; "" for none
    QByteArray setAsideText;
};

Holding expectedFor(const OutsideChange &c)
{
    Texts project = WorkspaceRoadsTest::textsOf(kProject);
    Holding e;
    if (c.next == Next::Revert) {
        // The revert is the user's choice of text: what the service never received is kept aside.
        e.disk = e.store = e.service = project;
        e.editor = kMainText;
        if (c.change == Change::Append || c.change == Change::Replace) {
            e.setAside = kMain;
            e.setAsideText = c.change == Change::Append ? kAppended : kReplaced;
        } else if (c.change == Change::Create) {
            e.setAside = kMadeHere;
            e.setAsideText = kMadeText;
        } else if (c.change == Change::Rename) {
            e.setAside = kMoved;
            e.setAsideText = kReadmeText;
        } else if (c.change == Change::Unreadable) {
            e.disk.remove(kReadme);
        } else if (c.change == Change::Link) {
            // The link stays as the user made it; the snapshot's text, which cannot go through
            // it, is kept aside and leaves memory and the service.
            e.disk.remove(kReadme);
            e.store.remove(kReadme);
            e.service.remove(kReadme);
            e.setAside = kReadme;
            e.setAsideText = kReadmeText;
        } else if (c.change == Change::FileToFolder) {
            e.setAside = kInsideReadme;
            e.setAsideText = kMadeText;
        } else if (c.change == Change::FolderToFile) {
            e.setAside = u"lib"_s;
            e.setAsideText = kLibFileText;
            // The revert takes the disk in first: the file open in the editor is gone, and the
            // editor stays on it until the revert brings it back.
        } else if (c.change == Change::RootTestFile) {
            e.setAside = kRootTest;
            e.setAsideText = kRootTestText;
        } else if (c.change == Change::ModeZero) {
            e.disk.insert(kReadme, kUnreadable);
        }
        return e;
    }
    if (c.next == Next::CloudRepair)
        project.insert(u"pubspec.yaml"_s, kRepairedPubspec);
    e.editor = kMainText;
    switch (c.change) {
    case Change::Append:
        project.insert(kMain, kAppended);
        e.editor = kAppended;
        break;
    case Change::Replace:
        project.insert(kMain, kReplaced);
        e.editor = kReplaced;
        break;
    case Change::Create:
        project.insert(kMadeHere, kMadeText);
        break;
    case Change::Delete:
        project.remove(kReadme);
        break;
    case Change::Rename:
        project.remove(kReadme);
        project.insert(kMoved, kReadmeText);
        break;
    case Change::Unreadable:
    case Change::ModeZero:
        break;
    case Change::Link:
        // A link is no file of the project: what it leads to is.
        project.remove(kReadme);
        break;
    case Change::FileToFolder:
        project.remove(kReadme);
        project.insert(kInsideReadme, kMadeText);
        break;
    case Change::FolderToFile:
        project.remove(kMain);
        project.insert(u"lib"_s, kLibFileText);
        // The file open in the editor is gone: the editor stays on it, taking no keys.
        e.editorStaysOnAGoneFile = true;
        break;
    case Change::RootTestFile:
        project.insert(kRootTest, kRootTestText);
        break;
    }
    e.disk = e.store = e.service = project;
    // A file that cannot be read stays as it was: in memory and at the service, left on disk.
    if (c.change == Change::Unreadable)
        e.disk.remove(kReadme);
    else if (c.change == Change::ModeZero)
        e.disk.insert(kReadme, kUnreadable);
    return e;
}

class DiskChangesRoadTest : public WorkspaceRoadsTest
{
protected:
    Texts inStore() const
    {
        Texts texts;
        for (const WorkspaceFileItem &file : files().files())
            texts.insert(file.path(), file.contentUtf8());
        return texts;
    }

    bool isPipe(const QString &path) const
    {
        struct stat info {
        };
        return ::lstat(QFile::encodeName(root + u'/' + path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    }

    // What a tool does to the working copy.
    void change(Change change)
    {
        switch (change) {
        case Change::Append: {
            QFile file(root + u'/' + kMain);
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write(kAppended.mid(kMainText.size()));
            break;
        }
        case Change::Replace: {
            // As a formatter does: a new file renamed over the old one.
            QSaveFile file(root + u'/' + kMain);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(kReplaced);
            ASSERT_TRUE(file.commit());
            break;
        }
        case Change::Create:
            putFile(root, kMadeHere, kMadeText);
            break;
        case Change::Delete:
            ASSERT_TRUE(QFile::remove(root + u'/' + kReadme));
            break;
        case Change::Rename:
            // As `git mv README.md docs/README.md` does.
            ASSERT_TRUE(QDir(root).mkpath(u"docs"_s));
            ASSERT_TRUE(QFile::rename(root + u'/' + kReadme, root + u'/' + kMoved));
            break;
        case Change::Unreadable:
            // Nothing can read a pipe whole, the superuser included.
            ASSERT_TRUE(QFile::remove(root + u'/' + kReadme));
            ASSERT_EQ(::mkfifo(QFile::encodeName(root + u'/' + kReadme).constData(), 0644), 0);
            break;
        case Change::Link:
            ASSERT_TRUE(QFile::remove(root + u'/' + kReadme));
            putLink(root + u'/' + kMain, root, kReadme);
            break;
        case Change::FileToFolder:
            ASSERT_TRUE(QFile::remove(root + u'/' + kReadme));
            putFile(root, kInsideReadme, kMadeText);
            break;
        case Change::FolderToFile:
            ASSERT_TRUE(QDir(root + u"/lib"_s).removeRecursively());
            putFile(root, u"lib"_s, kLibFileText);
            break;
        case Change::RootTestFile:
            putFile(root, kRootTest, kRootTestText);
            break;
        case Change::ModeZero:
            ASSERT_EQ(::chmod(QFile::encodeName(root + u'/' + kReadme).constData(), 0), 0);
            break;
        }
    }

    void runNext(Next next, const QString &snapshotId)
    {
        switch (next) {
        case Next::Run:
            awaitTask(orchestrator().runBuild(), 60s);
            break;
        case Next::Save:
            awaitTask(orchestrator().saveSelected());
            break;
        case Next::Backup:
            awaitTask(files().backupToCloud());
            break;
        case Next::CloudRepair:
            awaitTask(orchestrator().handleChatBuildAction(ChatBuildAction::universalRepair(u"flutter"_s)), 60s);
            break;
        case Next::Revert:
            // As the user reverts from History: the revert asks first, and is answered yes.
            state().sheets().setShown(WorkspaceSheet::History, true);
            for (const ProjectSnapshotMeta &snapshot : workspace->history().snapshots()) {
                if (snapshot.id == snapshotId)
                    orchestrator().askRevert(snapshot);
            }
            ASSERT_TRUE(state().sheets().revertAsked());
            awaitTask(orchestrator().confirmRevert());
            break;
        }
    }

    FilesStore &files() const { return workspace->files(); }

public:
    using WorkspaceRoadsTest::root;
};

class OutsideChangeTable : public DiskChangesRoadTest, public ::testing::WithParamInterface<OutsideChange>
{
};

} // namespace

TEST_P(OutsideChangeTable, IsKeptOrSetAsideByNameNeverOverwrittenUnseen)
{
    const OutsideChange &c = GetParam();
    if (c.change == Change::ModeZero && !WithoutReadAll::runsHere())
        return;
    setCloudFiles(kProject);
    standIn().state().workspace(u"p1"_s).repair.files = {{u"pubspec.yaml"_s, QString::fromUtf8(kRepairedPubspec)}};
    const QString snapshotId = standIn().state().takeSnapshot(u"p1"_s, u"Opened"_s, kProject).id;
    flutterCalls({});
    open();
    files().setAutosaveDelay(20ms);
    files().setSelectedPath(kMain);
    ASSERT_TRUE(waitUntil([this] { return state().editorText().toUtf8() == kMainText; }));

    change(c.change);
    if (HasFatalFailure())
        return;
    runNext(c.next, snapshotId);
    ASSERT_TRUE(waitUntil([this] { return settled() && !files().isDirty(); }, 30s)) << files().status().toStdString();

    const Holding e = expectedFor(c);
    EXPECT_EQ(onDisk(), e.disk);
    EXPECT_EQ(inStore(), e.store);
    if (e.editorStaysOnAGoneFile) {
        EXPECT_EQ(files().selectedPath(), kMain);
        EXPECT_EQ(files().selectedAccess(), FilesStore::SelectedAccess::Removed);
    } else {
        EXPECT_EQ(state().editorText().toUtf8(), e.editor);
    }
    EXPECT_TRUE(waitUntil([&] { return atService() == e.service; })) << files().status().toStdString();
    if (c.change == Change::Unreadable) {
        EXPECT_TRUE(isPipe(kReadme)) << "left as it is";
    }
    if (c.change == Change::Link) {
        EXPECT_TRUE(QFileInfo(root + u'/' + kReadme).isSymLink()) << "the link stays";
    }
    if (c.change == Change::ModeZero) {
        struct stat info {
        };
        ASSERT_EQ(::lstat(QFile::encodeName(root + u'/' + kReadme).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0u) << "left as it is";
        EXPECT_TRUE(files().status().contains(kReadme)) << "named: " << files().status().toStdString();
    }
    if (e.setAside.isEmpty()) {
        EXPECT_TRUE(backups().isEmpty()) << "nothing is moved out of the working copy";
        return;
    }
    ASSERT_EQ(backups().size(), 1);
    const QString folder = u".qel/backup/"_s + backups().constFirst();
    EXPECT_EQ(fileContent(root + u'/' + folder, e.setAside), e.setAsideText);
    // Named, with its folder, in the history sheet and the status line.
    const QString note = state().sheets().historyNote();
    EXPECT_TRUE(note.contains(e.setAside) && note.contains(folder)) << note.toStdString();
    EXPECT_TRUE(files().status().contains(e.setAside) && files().status().contains(folder))
        << files().status().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Changes, OutsideChangeTable, ::testing::ValuesIn(everyCase()), CaseName());

namespace {

const standin::RouteKey kRepair{"POST", QString(ServicePaths::workspaceRepair)};
const QString kPackage = u"package.json"_s;
const QString kButton = u"components/ui/button.tsx"_s;
const QString kButtonText = u"export const Button = () => null;\n"_s;
const QList<StoredFile> kNextWithDependencies{
    {kPackage, u"{\"name\": \"shop\", \"scripts\": {\"dev\": \"next dev\", \"build\": \"next build\"}, "
               "\"dependencies\": {\"next\": \"15.0.0\"}}\n"_s},
    {u"app/page.tsx"_s, u"export default function Home() { return null; }\n"_s}};

class TerminalRoadTest : public DiskChangesRoadTest
{
protected:
    void SetUp() override
    {
        DiskChangesRoadTest::SetUp();
        // The terminal's shell finds the fake tools first.
        setEnv("QEL_FAKE_ZSH_PATH", fakeToolsFolder().toUtf8() + ":/usr/bin:/bin");
    }

public:
    TerminalStore &terminal() const { return workspace->terminal(); }

    // Types a command line into the app's terminal and waits for it to end.
    void type(const QString &line)
    {
        terminal().run(line);
        ASSERT_TRUE(waitUntil([this] { return !terminal().isBusy(); }, 30s)) << line.toStdString();
    }

    void inTheProject() { type(u"cd "_s + root); }

    QByteArray serviceText(const QString &path) { return atService().value(path, "<missing>"); }
};

} // namespace

// The road of the report: npm install zod in the app's terminal, then Run. The dependency stays
// on disk, in memory and at the service.
TEST_F(TerminalRoadTest, NpmInstallThenRunKeepsTheDependencyOnDiskAndAtTheService)
{
    setCloudFiles(kNextWithDependencies);
    open();
    files().setAutosaveDelay(20ms);
    inTheProject();
    type(u"npm install zod"_s);
    ASSERT_TRUE(terminal().lines().contains(u"added 1 package in 1s"_s))
        << terminal().lines().join(u'\n').toStdString();

    awaitTask(orchestrator().runBuild(), 60s);
    ASSERT_TRUE(waitUntil([this] { return settled() && !files().isDirty(); }, 30s)) << files().status().toStdString();
    EXPECT_TRUE(fileContent(root, kPackage).contains("\"zod\": \"^1.0.0\""));
    EXPECT_TRUE(inStore().value(kPackage).contains("\"zod\""));
    EXPECT_TRUE(waitUntil([this] { return serviceText(kPackage).contains("\"zod\""); }));
    EXPECT_FALSE(atService().contains(u"node_modules/zod/package.json"_s)) << "dependencies stay on this computer";
    EXPECT_TRUE(backups().isEmpty());
}

// The terminal of a project just opened works in its working copy: what is typed before any Run
// changes the project, not the home folder.
TEST_F(TerminalRoadTest, ACommandTypedAsTheProjectOpensRunsInItsWorkingCopy)
{
    setCloudFiles(kNextWithDependencies);
    open();
    type(u"npm install zod"_s);

    EXPECT_EQ(terminal().cwd(), root);
    EXPECT_TRUE(fileContent(root, kPackage).contains("\"zod\": \"^1.0.0\""))
        << terminal().lines().join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir::home().filePath(u"node_modules"_s))) << "npm ran in the home folder";
}

struct MadeInTheTerminal {
    std::string name;
    bool whileTheServiceRepairs; // else before the repair began
};

class MadeFileThroughRepair : public TerminalRoadTest, public ::testing::WithParamInterface<MadeInTheTerminal>
{
};

// A component a generator made on this computer survives the chat's cloud repair, whose pull
// replaces the working copy with the service's copy, and reaches the service.
TEST_P(MadeFileThroughRepair, SurvivesTheChatsCloudRepairAndReachesTheService)
{
    setCloudFiles(kNextWithDependencies);
    const QString repaired = u"export default function Home() { return <main />; }\n"_s;
    standIn().state().workspace(u"p1"_s).repair.files = {{u"app/page.tsx"_s, repaired}};
    open();
    files().setAutosaveDelay(20ms);
    const QString make = u"mkdir -p components/ui && printf '%s\\n' 'export const Button = () => null;' > "_s + kButton;
    if (!GetParam().whileTheServiceRepairs) {
        inTheProject();
        type(make);
        awaitTask(orchestrator().handleChatBuildAction(ChatBuildAction::universalRepair(u"nextjs"_s)), 60s);
    } else {
        holdNext(kRepair);
        QCoro::Task<> repair = orchestrator().handleChatBuildAction(ChatBuildAction::universalRepair(u"nextjs"_s));
        waitForHeldReply();
        // The backup before the repair has gone; a generator writes meanwhile, while the service
        // repairs its copy.
        putFile(root, kButton, kButtonText.toUtf8());
        for (StoredFile &file : standIn().state().workspace(u"p1"_s).files) {
            if (file.path == u"app/page.tsx"_s)
                file.content = repaired;
        }
        standIn().releaseHeld();
        awaitTask(std::move(repair), 60s);
    }
    ASSERT_TRUE(waitUntil([this] { return settled() && !files().isDirty(); }, 30s)) << files().status().toStdString();
    EXPECT_EQ(fileContent(root, kButton), kButtonText.toUtf8());
    EXPECT_EQ(inStore().value(kButton), kButtonText.toUtf8());
    EXPECT_TRUE(waitUntil([this] { return serviceText(kButton) == kButtonText.toUtf8(); }))
        << serviceText(kButton).toStdString();
    EXPECT_EQ(fileContent(root, u"app/page.tsx"_s), repaired.toUtf8());
    EXPECT_TRUE(backups().isEmpty()) << "nothing made here is moved out";
}

INSTANTIATE_TEST_SUITE_P(Moments, MadeFileThroughRepair,
                         ::testing::Values(MadeInTheTerminal{"before_the_repair", false},
                                           MadeInTheTerminal{"while_the_service_repairs", true}),
                         CaseName());

// An edit typed in the app's terminal survives the chat's cloud repair, whose service changed
// another file and whose pull replaces the working copy with the service's copy: on disk, in
// memory and at the service, with nothing set aside. Typed while the service repairs, the edit is
// newer than the backup the repair began with.
class TerminalEditThroughRepair : public TerminalRoadTest, public ::testing::WithParamInterface<MadeInTheTerminal>
{
};

TEST_P(TerminalEditThroughRepair, SurvivesOnDiskInMemoryAndAtTheService)
{
    setCloudFiles(kNextWithDependencies);
    const StoredFile loading{u"app/loading.tsx"_s, u"export default function Loading() { return null; }\n"_s};
    standIn().state().workspace(u"p1"_s).repair.files = {loading};
    open();
    files().setAutosaveDelay(20ms);
    const QString page = u"app/page.tsx"_s;
    const QByteArray edited = fileContent(root, page) + "// edited in the terminal\n";
    const QString edit = u"printf '%s\\n' '// edited in the terminal' >> "_s + page;
    if (!GetParam().whileTheServiceRepairs) {
        inTheProject();
        type(edit);
        awaitTask(orchestrator().handleChatBuildAction(ChatBuildAction::universalRepair(u"nextjs"_s)), 60s);
    } else {
        holdNext(kRepair);
        QCoro::Task<> repair = orchestrator().handleChatBuildAction(ChatBuildAction::universalRepair(u"nextjs"_s));
        waitForHeldReply();
        inTheProject();
        type(edit);
        standIn().state().workspace(u"p1"_s).files.append(loading);
        standIn().releaseHeld();
        awaitTask(std::move(repair), 60s);
    }
    ASSERT_TRUE(waitUntil([this] { return settled() && !files().isDirty(); }, 30s)) << files().status().toStdString();
    EXPECT_EQ(fileContent(root, page), edited);
    EXPECT_EQ(inStore().value(page), edited);
    EXPECT_TRUE(waitUntil([&] { return serviceText(page) == edited; })) << serviceText(page).toStdString();
    EXPECT_EQ(fileContent(root, loading.path), loading.content.toUtf8()) << "the service's change came too";
    EXPECT_TRUE(backups().isEmpty()) << "nothing was set aside";
}

INSTANTIATE_TEST_SUITE_P(Moments, TerminalEditThroughRepair,
                         ::testing::Values(MadeInTheTerminal{"before_the_repair", false},
                                           MadeInTheTerminal{"while_the_service_repairs", true}),
                         CaseName());

// A save made while the service repairs its copy waits for the pull: sent before it, its list
// would undo the repair at the service.
TEST_F(TerminalRoadTest, ASaveWhileTheServiceRepairsWaitsForThePull)
{
    setCloudFiles(kNextWithDependencies);
    const StoredFile loading{u"app/loading.tsx"_s, u"export default function Loading() { return null; }\n"_s};
    open();
    files().setAutosaveDelay(20ms);
    holdNext(kRepair);
    QCoro::Task<> repair = orchestrator().handleChatBuildAction(ChatBuildAction::universalRepair(u"nextjs"_s));
    waitForHeldReply();
    standIn().state().workspace(u"p1"_s).files.append(loading);
    const QString page = u"app/page.tsx"_s;
    const QString edited = u"export default function Home() { return <main>saved</main>; }\n"_s;
    files().updateFile(page, edited);
    awaitTask(files().save());
    EXPECT_TRUE(atService().contains(loading.path)) << "the save undid the repair at the service";

    standIn().releaseHeld();
    awaitTask(std::move(repair), 60s);

    ASSERT_TRUE(waitUntil([this] { return settled() && !files().isDirty(); }, 30s)) << files().status().toStdString();
    EXPECT_EQ(fileContent(root, loading.path), loading.content.toUtf8());
    EXPECT_EQ(fileContent(root, page), edited.toUtf8());
    EXPECT_TRUE(waitUntil([&] { return serviceText(page) == edited.toUtf8(); })) << serviceText(page).toStdString();
    EXPECT_EQ(serviceText(loading.path), loading.content.toUtf8());
}

struct BrokenDownload {
    std::string name;
    standin::ScriptedReply reply;
};

class TerminalEditThroughABrokenPull : public TerminalRoadTest, public ::testing::WithParamInterface<BrokenDownload>
{
};

// The service repaired its copy, but the download of it fails as a proxy or a network fails it. The
// pull writes nothing: the edit typed in the terminal stays on disk and in memory, and the
// service's copy keeps every file, with this computer's text of the page.
TEST_P(TerminalEditThroughABrokenPull, LeavesTheDiskAndTheServicesCopyWhole)
{
    setCloudFiles(kNextWithDependencies);
    const StoredFile loading{u"app/loading.tsx"_s, u"export default function Loading() { return null; }\n"_s};
    standIn().state().workspace(u"p1"_s).repair.files = {loading};
    open();
    files().setAutosaveDelay(20ms);
    const QString page = u"app/page.tsx"_s;
    const QByteArray edited = fileContent(root, page) + "// edited in the terminal\n";
    inTheProject();
    type(u"printf '%s\\n' '// edited in the terminal' >> "_s + page);
    standIn().enqueue(kDownload, GetParam().reply);

    awaitTask(orchestrator().handleChatBuildAction(ChatBuildAction::universalRepair(u"nextjs"_s)), 60s);

    ASSERT_TRUE(waitUntil([this] { return settled() && !files().isDirty(); }, 30s)) << files().status().toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + u'/' + loading.path)) << "the broken download was written";
    EXPECT_EQ(fileContent(root, page), edited);
    EXPECT_EQ(inStore().value(page), edited);
    EXPECT_TRUE(waitUntil([&] { return serviceText(page) == edited; })) << serviceText(page).toStdString();
    for (const StoredFile &file : kNextWithDependencies)
        EXPECT_TRUE(atService().contains(file.path)) << file.path.toStdString() << " vanished from the service";
    EXPECT_TRUE(backups().isEmpty()) << "nothing was replaced, so nothing was set aside";
}

INSTANTIATE_TEST_SUITE_P(
    Downloads, TerminalEditThroughABrokenPull,
    ::testing::Values(
        BrokenDownload{
            "html_error_page",
            standin::ScriptedReply::raw(502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html")},
        BrokenDownload{
            "cut_body",
            standin::ScriptedReply::cut(R"({"files":[{"path":"app/page.tsx","content":"export default"}]})", 30)},
        BrokenDownload{"dropped", standin::ScriptedReply::cut(R"({"files":[]})", 0)},
        BrokenDownload{"html_with_success_status",
                       standin::ScriptedReply::raw(200, "<html>Sign in</html>", "text/html")}),
    CaseName());

// Leaving the project while a step that meets the disk is awaited loses nothing: the change stays
// on disk and the next backup after reopening carries it.
struct LeaveDuring {
    std::string name;
    std::function<void(TerminalRoadTest &)> driveAndLeave;
};

class LeaveDuringAStep : public TerminalRoadTest, public ::testing::WithParamInterface<LeaveDuring>
{
};

TEST_P(LeaveDuringAStep, LosesNothingMadeOnDisk)
{
    setCloudFiles(kNextWithDependencies);
    open();
    files().setAutosaveDelay(20ms);
    GetParam().driveAndLeave(*this);
    if (HasFatalFailure())
        return;
    ASSERT_FALSE(workspace);
    EXPECT_EQ(fileContent(root, kButton), kButtonText.toUtf8());

    standIn().clearScripts();
    open();
    files().setAutosaveDelay(20ms);
    files().setSelectedPath(u"app/page.tsx"_s);
    files().updateSelected(u"export default function Home() { return <p />; }\n"_s);
    ASSERT_TRUE(waitUntil([this] { return !files().isDirty(); }, 30s)) << files().status().toStdString();
    EXPECT_TRUE(waitUntil([this] { return serviceText(kButton) == kButtonText.toUtf8(); }));
    EXPECT_EQ(fileContent(root, kButton), kButtonText.toUtf8());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LeaveDuringAStep,
    ::testing::Values(
        LeaveDuring{"while_the_service_repairs",
                    [](TerminalRoadTest &t) {
                        t.holdNext(kRepair);
                        QCoro::Task<> repair =
                            t.orchestrator().handleChatBuildAction(ChatBuildAction::universalRepair(u"nextjs"_s));
                        t.waitForHeldReply();
                        putFile(t.root, kButton, kButtonText.toUtf8());
                        // The repair stopped on its way may still land for as long as a request
                        // may take: shortened, so the reopened window's backup goes within the test.
                        const APIClientTesting::ScopedRequestTimeouts shortened(givenUpTimeouts({400ms, 3s}));
                        t.workspace.reset();
                        t.standIn().releaseHeld();
                        awaitTask(std::move(repair), 30s);
                    }},
        LeaveDuring{"while_the_terminals_change_is_read_back",
                    [](TerminalRoadTest &t) {
                        t.inTheProject();
                        // Closed as the read back after the command begins.
                        QObject::connect(&t.orchestrator(), &WorkspaceOrchestrator::actionStarted, &t.orchestrator(),
                                         [&t](WorkspaceAction action) {
                                             if (action == WorkspaceAction::ReadBackDisk)
                                                 QTimer::singleShot(0, [&t] { t.workspace.reset(); });
                                         });
                        t.terminal().run(u"mkdir -p components/ui && printf '%s\\n' "
                                         "'export const Button = () => null;' > "_s
                                         + kButton);
                        ASSERT_TRUE(waitUntil([&t] { return !t.workspace; }, 30s));
                    }},
        LeaveDuring{"while_the_backup_of_the_read_back_is_on_its_way",
                    [](TerminalRoadTest &t) {
                        t.holdNext(kUpload);
                        putFile(t.root, kButton, kButtonText.toUtf8());
                        QCoro::Task<bool> backup = t.workspace->files().backupToCloud();
                        t.waitForHeldReply();
                        t.workspace.reset();
                        t.standIn().releaseHeld();
                        awaitTask(std::move(backup), 30s);
                    }}),
    CaseName());
