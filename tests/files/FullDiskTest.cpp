// A write the disk refuses (a full disk) is said and never forgotten: the editor keeps the text as
// unsaved with the error, a backup does not pass for a save, and a reload, a pass over the disk or
// a pull keeps the text; once the disk has room again, the next save writes it and the error is
// gone. Each road runs on a disk that refuses writes by injection and on a real file system that
// is full.
#include "WorkspaceServiceTest.h"

#include "support/SmallFileSystem.h"
#include "workspace/files/FilesStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QSemaphore>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::StoredFile;

namespace {

const QString kMain = u"lib/main.dart"_s;
const QString kOriginal = u"void main() {}\n"_s;
const QString kTyped = u"void main() { typedOnAFullDisk(); }\n"_s;
const QList<StoredFile> kProject{{u"pubspec.yaml"_s, u"name: app\n"_s},
                                 {kMain, kOriginal},
                                 {u"README.md"_s, u"# App\n"_s},
                                 {u"test/widget_test.dart"_s, u"void main() {}\n"_s}};

enum class Disk {
    Injected, // every write of the working copy's files fails with ENOSPC
    Small,    // the projects folder is a small file system, filled up
};

// How the text that the disk cannot take comes into the project.
enum class Entry {
    Typing,    // the editor's keystrokes, then the autosave
    Save,      // the toolbar's Save
    BeforeRun, // the write Run makes first
    FromAgent, // a file the chat's agents wrote
};

struct FullDiskRoad {
    std::string name;
    Entry entry;
    Disk disk;
};

class FullDiskRoads : public WorkspaceServiceTest, public ::testing::WithParamInterface<FullDiskRoad>
{
protected:
    void SetUp() override
    {
        WorkspaceServiceTest::SetUp();
        if (GetParam().disk == Disk::Small) {
            m_small.emplace(projects);
            if (!m_small->mounted())
                GTEST_SKIP() << m_small->why().toStdString();
        }
        setCloudFiles(kProject);
        store = openStore();
        ASSERT_TRUE(store->isComplete()) << store->status().toStdString();
        store->setSelectedPath(kMain);
    }

    void TearDown() override
    {
        m_fault.reset();
        store.reset();
        m_small.reset();
        WorkspaceServiceTest::TearDown();
    }

    void fillDisk()
    {
        if (GetParam().disk == Disk::Injected) {
            m_fault.emplace(
                [inside = QString(root + u'/')](const QString &path) { return path.startsWith(inside) ? ENOSPC : 0; });
            return;
        }
        ASSERT_TRUE(m_small->fill());
    }

    void freeDisk()
    {
        if (GetParam().disk == Disk::Injected)
            m_fault.reset();
        else
            ASSERT_TRUE(m_small->free());
    }

    // The text comes in by the road of the case, and every write it makes fails.
    void enter()
    {
        switch (GetParam().entry) {
        case Entry::Typing:
            store->updateSelected(kTyped);
            waitForTheAutosave();
            return;
        case Entry::Save:
            store->setAutosaveDelay(1h);
            store->updateSelected(kTyped);
            awaitTask(store->save());
            return;
        case Entry::BeforeRun:
            store->setAutosaveDelay(1h);
            store->updateSelected(kTyped);
            awaitTask(store->ensureLocalReady());
            return;
        case Entry::FromAgent:
            store->applyRemoteFile(kMain, kTyped);
            waitForTheAutosave();
            return;
        }
    }

    // Its upload has come back, and the status it leaves is set in the same turn.
    void waitForTheAutosave()
    {
        ASSERT_TRUE(waitUntil([this] {
            return count(kUpload) > 0 && store->mirror().status().startsWith(u"Cloud backup"_s);
        })) << store->status().toStdString();
    }

    std::optional<QString> heldText(const QString &path) const
    {
        const qsizetype index = indexOfPath(store->files(), path);
        return index < 0 ? std::nullopt : std::optional(store->files().at(index).content());
    }

    std::optional<QString> cloudText(const QString &path)
    {
        for (const StoredFile &file : cloudFiles()) {
            if (file.path == path)
                return file.content;
        }
        return std::nullopt;
    }

    // The editor keeps the text, unsaved, and the status says why and where; the disk holds what
    // it held before.
    void expectTheTextUnsaved(const char *after)
    {
        SCOPED_TRACE(after);
        const QString status = store->status();
        EXPECT_TRUE(status.contains(u"No space left on device"_s) && status.contains(kMain)) << status.toStdString();
        EXPECT_FALSE(status.startsWith(u"Cloud backup"_s)) << status.toStdString();
        EXPECT_TRUE(store->isDirty()) << "Save stays on";
        EXPECT_EQ(heldText(kMain), kTyped);
        EXPECT_EQ(store->selectedContent(), kTyped);
        EXPECT_EQ(fileContent(root, kMain), kOriginal.toUtf8());
    }

    std::unique_ptr<FilesStore> store;

private:
    std::optional<SmallFileSystem> m_small;
    std::optional<ScopedWriteFault> m_fault;
};

TEST_P(FullDiskRoads, TheTextStaysUnsavedWithTheErrorUntilTheDiskTakesIt)
{
    fillDisk();
    enter();
    if (HasFatalFailure())
        return;
    expectTheTextUnsaved("the failed write");
    // From here on each step sends what it sends, and no autosave crosses the service's copy the
    // test sets.
    store->setAutosaveDelay(1h);
    // Save tries again, and says the error while it fails.
    awaitTask(store->save());
    expectTheTextUnsaved("Save");

    // The explorer's Reload: the disk's older text does not take the editor's place.
    awaitTask(store->reloadFromLocal(true));
    expectTheTextUnsaved("a reload");
    EXPECT_EQ(cloudText(kMain), kTyped) << "the backup sends the editor's text";

    awaitTask(store->readBackDisk());
    expectTheTextUnsaved("a pass over the disk");

    // A pull of a copy that lacks the text.
    setCloudFiles(kProject);
    awaitTask(store->load(true));
    expectTheTextUnsaved("a pull");

    freeDisk();
    awaitTask(store->save());
    EXPECT_EQ(fileContent(root, kMain), kTyped.toUtf8());
    EXPECT_EQ(cloudText(kMain), kTyped);
    EXPECT_EQ(store->status(), u"Cloud backup · 4 files"_s);
    EXPECT_FALSE(store->isDirty());
}

std::vector<FullDiskRoad> everyRoad()
{
    std::vector<FullDiskRoad> roads;
    for (const auto &[entry, entryName] :
         {std::pair{Entry::Typing, "typing_then_autosave"}, std::pair{Entry::Save, "save"},
          std::pair{Entry::BeforeRun, "the_write_before_run"}, std::pair{Entry::FromAgent, "a_file_from_the_agents"}}) {
        roads.push_back({std::string(entryName) + "_injected_ENOSPC", entry, Disk::Injected});
        roads.push_back({std::string(entryName) + "_full_file_system", entry, Disk::Small});
    }
    return roads;
}

INSTANTIATE_TEST_SUITE_P(Roads, FullDiskRoads, ::testing::ValuesIn(everyRoad()), CaseName());

// A list the service holds (a revert's, a pull's) whose write the disk stops after k of its files.
enum class ListRoad { Revert, Pull };

// What happens between the stopped write and the room the disk gets back.
enum class Meanwhile {
    Nothing,       // the window stays open
    Reopen,        // the project is closed and opened again
    ToolAndReopen, // a tool changes one of the files left old, then the project opens again
};

struct PartWayWrite {
    std::string name;
    ListRoad road;
    int writtenBefore; // files the disk takes before it is full
    Meanwhile meanwhile;
    bool toolFirst = false; // a tool changed one of the files before the list came
};

class PartWayWriteTest : public WorkspaceServiceTest
{
protected:
    static constexpr int kFiles = 6;

    static QString pathOf(int i) { return u"lib/part_%1.dart"_s.arg(i); }
    static QString textOf(int i, const char *version) { return u"// %1 %2\n"_s.arg(i).arg(QLatin1StringView(version)); }

    static QList<StoredFile> project(const char *version)
    {
        QList<StoredFile> files;
        for (int i = 0; i < kFiles; ++i)
            files.append({pathOf(i), textOf(i, version)});
        return files;
    }

    void SetUp() override
    {
        WorkspaceServiceTest::SetUp();
        setCloudFiles(project("old"));
        store = openStore();
        ASSERT_TRUE(store->isComplete()) << store->status().toStdString();
        store->setAutosaveDelay(1h);
    }

    void TearDown() override
    {
        store.reset();
        m_full.reset();
        WorkspaceServiceTest::TearDown();
    }

    // The disk has room again.
    void makeRoom() { m_full.reset(); }

    // The service's list changes (a revert at the service, or its repair), and the store takes it
    // while the disk takes only the first files written.
    void takeTheNewListOnAFillingDisk(ListRoad road, int writtenBefore)
    {
        setCloudFiles(project("new"));
        auto written = std::make_shared<QSet<QString>>();
        m_full.emplace([written, inside = QString(root + u'/'), limit = writtenBefore](const QString &path) {
            if (!path.startsWith(inside) || path.startsWith(inside + u".qel/"_s))
                return 0;
            if (written->contains(path) || written->size() < limit) {
                written->insert(path);
                return 0;
            }
            return ENOSPC;
        });
        if (road == ListRoad::Revert)
            awaitTask(store->restoreFromCloud());
        else
            awaitTask(store->load(true));
    }

    QStringList leftOld() const
    {
        QStringList old;
        for (int i = 0; i < kFiles; ++i) {
            if (fileContent(root, pathOf(i)) == textOf(i, "old").toUtf8())
                old.append(pathOf(i));
        }
        return old;
    }

    void expectMemoryHoldsTheNewList()
    {
        for (int i = 0; i < kFiles; ++i) {
            const qsizetype index = indexOfPath(store->files(), pathOf(i));
            ASSERT_GE(index, 0) << pathOf(i).toStdString();
            EXPECT_EQ(store->files().at(index).content(), textOf(i, "new")) << pathOf(i).toStdString();
        }
    }

    // No upload carried a text the new list replaced.
    void expectNothingOlderSent()
    {
        for (const standin::RecordedRequest &request : requestsOf(kUpload)) {
            for (const QJsonValue &record : request.json.value("files"_L1).toArray())
                EXPECT_FALSE(record.toObject().value("content"_L1).toString().contains(u" old"_s))
                    << record.toObject().value("path"_L1).toString().toStdString();
        }
    }

    // Some file of the working copy's backup folders holds the text.
    bool keptInBackup(const QByteArray &text) const
    {
        QDirIterator files(root + u"/.qel/backup"_s, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll() == text)
                return true;
        }
        return false;
    }

    std::unique_ptr<FilesStore> store;

private:
    std::optional<ScopedWriteFault> m_full;
};

class PartWayWrites : public PartWayWriteTest, public ::testing::WithParamInterface<PartWayWrite>
{
};

TEST_P(PartWayWrites, LeaveEveryFileNotWrittenUnsavedUntilASaveFinishesThem)
{
    const PartWayWrite &road = GetParam();
    // A text the service never received, which the list's text replaces: kept aside, never lost.
    const QByteArray firstToolText = "// a tool's text before the list\n";
    if (road.toolFirst)
        putFile(root, pathOf(kFiles - 1), firstToolText);
    takeTheNewListOnAFillingDisk(road.road, road.writtenBefore);
    QStringList old = leftOld();
    if (road.toolFirst && fileContent(root, pathOf(kFiles - 1)) == firstToolText)
        old.append(pathOf(kFiles - 1));
    ASSERT_EQ(old.size(), kFiles - road.writtenBefore);
    expectMemoryHoldsTheNewList();
    EXPECT_TRUE(store->isDirty()) << "memory differs from the disk in " << old.size() << " files";
    const QString status = store->status();
    EXPECT_TRUE(status.contains(u"No space left on device"_s)) << status.toStdString();
    EXPECT_TRUE(status.contains(u"%1 file(s) not saved on disk"_s.arg(old.size()))) << status.toStdString();
    EXPECT_TRUE(status.startsWith(road.road == ListRoad::Revert ? u"Revert not finished"_s : u"Download failed"_s))
        << status.toStdString();

    QByteArray toolText;
    if (road.meanwhile != Meanwhile::Nothing) {
        // Closed while the disk is still full: its last write fails too.
        store.reset();
        makeRoom();
        if (road.meanwhile == Meanwhile::ToolAndReopen) {
            toolText = "// a tool's own text\n";
            putFile(root, old.constLast(), toolText);
        }
        store = openStore();
        store->setAutosaveDelay(1h);
        ASSERT_TRUE(store->isComplete()) << store->status().toStdString();
        // Memory takes the service's texts again, not the older ones the disk still holds.
        for (int i = 0; i < kFiles; ++i) {
            const bool toolsFile = !toolText.isEmpty() && pathOf(i) == old.constLast();
            const qsizetype index = indexOfPath(store->files(), pathOf(i));
            ASSERT_GE(index, 0) << pathOf(i).toStdString();
            EXPECT_EQ(store->files().at(index).contentUtf8(), toolsFile ? toolText : textOf(i, "new").toUtf8())
                << pathOf(i).toStdString();
        }
    }

    makeRoom();
    awaitTask(store->save());
    EXPECT_FALSE(store->isDirty()) << store->status().toStdString();
    EXPECT_TRUE(store->status().startsWith(u"Cloud backup · "_s)) << store->status().toStdString();
    expectNothingOlderSent();
    const QList<StoredFile> atService = cloudFiles();
    for (int i = 0; i < kFiles; ++i) {
        const bool toolsFile = !toolText.isEmpty() && pathOf(i) == old.constLast();
        const QByteArray expected = toolsFile ? toolText : textOf(i, "new").toUtf8();
        EXPECT_EQ(fileContent(root, pathOf(i)), expected) << pathOf(i).toStdString();
        const auto sent = std::find_if(atService.cbegin(), atService.cend(),
                                       [&](const StoredFile &file) { return file.path == pathOf(i); });
        ASSERT_NE(sent, atService.cend());
        EXPECT_EQ(sent->content.toUtf8(), expected) << pathOf(i).toStdString();
    }
    if (!toolText.isEmpty()) {
        EXPECT_TRUE(keptInBackup(textOf(kFiles - 1, "new").toUtf8())) << "the service's text is kept aside";
    }
    if (road.toolFirst) {
        EXPECT_TRUE(keptInBackup(firstToolText)) << "the tool's text is kept aside";
    }
    EXPECT_FALSE(QFile::exists(root + u"/.qel/unfinished.json"_s));
}

std::vector<PartWayWrite> partWayWrites()
{
    std::vector<PartWayWrite> writes;
    for (const auto &[road, roadName] : {std::pair{ListRoad::Revert, "revert"}, std::pair{ListRoad::Pull, "pull"}}) {
        for (const auto &[meanwhile, meanwhileName] :
             {std::pair{Meanwhile::Nothing, "then_a_save"}, std::pair{Meanwhile::Reopen, "then_a_reopen"},
              std::pair{Meanwhile::ToolAndReopen, "then_a_tools_change_and_a_reopen"}}) {
            for (const int written : {0, 2})
                writes.push_back(
                    {std::string(roadName) + "_stopped_after_" + std::to_string(written) + "_" + meanwhileName, road,
                     written, meanwhile});
        }
    }
    // A revert is the user's choice of text: what the service lacks goes aside first.
    for (const auto &[meanwhile, meanwhileName] :
         {std::pair{Meanwhile::Nothing, "then_a_save"}, std::pair{Meanwhile::Reopen, "then_a_reopen"}})
        writes.push_back({std::string("tools_change_then_revert_stopped_at_once_") + meanwhileName, ListRoad::Revert, 0,
                          meanwhile, true});
    return writes;
}

INSTANTIATE_TEST_SUITE_P(Lists, PartWayWrites, ::testing::ValuesIn(partWayWrites()), CaseName());

// The service's answer to the reopen that asks for its texts of the files a write left old.
struct BrokenCheck {
    std::string name;
    standin::ScriptedReply reply;
};

class BrokenUnfinishedChecks : public PartWayWriteTest, public ::testing::WithParamInterface<BrokenCheck>
{
};

// Until the service's texts come, the older ones the disk holds are not the project's: nothing
// goes out, the status says why, a key typed meanwhile leaves the record of the unfinished files
// in place, and a later Reload takes the service's texts.
TEST_P(BrokenUnfinishedChecks, SendNothingOlderAndALaterReloadFinishesTheWrite)
{
    constexpr int written = 2;
    takeTheNewListOnAFillingDisk(ListRoad::Revert, written);
    store.reset();
    makeRoom();
    standIn().clearRequests();
    // Every try of it, the retries included.
    standIn().setOverride(kDownload, GetParam().reply);
    store = openStore();
    store->setAutosaveDelay(1h);
    EXPECT_FALSE(store->isComplete());
    EXPECT_TRUE(store->status().contains(u"could not be had"_s)) << store->status().toStdString();

    const QString typed = u"// typed while the check could not be made\n"_s;
    store->updateFile(pathOf(0), typed);
    ASSERT_TRUE(waitUntil([&] { return fileContent(root, pathOf(0)) == typed.toUtf8(); }));
    awaitTask(store->save());
    EXPECT_EQ(count(kUpload), 0) << store->status().toStdString();

    standIn().clearScripts();
    awaitTask(store->reloadFromLocal(true));
    ASSERT_TRUE(store->isComplete()) << store->status().toStdString();
    awaitTask(store->save());
    EXPECT_FALSE(store->isDirty()) << store->status().toStdString();
    expectNothingOlderSent();
    const QList<StoredFile> atService = cloudFiles();
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray expected = i == 0 ? typed.toUtf8() : textOf(i, "new").toUtf8();
        EXPECT_EQ(fileContent(root, pathOf(i)), expected) << pathOf(i).toStdString();
        const auto sent = std::find_if(atService.cbegin(), atService.cend(),
                                       [&](const StoredFile &file) { return file.path == pathOf(i); });
        ASSERT_NE(sent, atService.cend());
        EXPECT_EQ(sent->content.toUtf8(), expected) << pathOf(i).toStdString();
    }
    EXPECT_FALSE(QFile::exists(root + u"/.qel/unfinished.json"_s));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BrokenUnfinishedChecks,
    ::testing::Values(
        BrokenCheck{"error_page", standin::ScriptedReply::raw(502, "<html><h1>Bad Gateway</h1></html>", "text/html")},
        BrokenCheck{"html_with_200", standin::ScriptedReply::raw(200, "<html>Maintenance</html>", "text/html")},
        BrokenCheck{
            "cut_body",
            standin::ScriptedReply::cut(R"({"files":[{"path":"lib/part_2.dart","content":"// 2 new\n"}]})", 30)},
        BrokenCheck{"dropped_connection", standin::ScriptedReply::drop()},
        BrokenCheck{"expired_token", standin::ScriptedReply::json(401, {{u"error"_s, u"JWT expired"_s}})}),
    CaseName());

// A text memory holds where a folder of its files stands, typed while the disk is full: neither
// the disk nor a backup folder takes it, and it stays unsaved whatever the backup answers.
class TextWhereAFolderStands : public WorkspaceServiceTest
{
};

TEST_F(TextWhereAFolderStands, StaysUnsavedWhenTheFullDiskRefusesIt)
{
    const QString folder = u"lib/src"_s;
    const QString below = u"lib/src/util.dart"_s;
    setCloudFiles({{u"pubspec.yaml"_s, u"name: app\n"_s}, {below, u"int one() => 1;\n"_s}});
    const std::unique_ptr<FilesStore> store = openStore();
    ASSERT_TRUE(store->isComplete()) << store->status().toStdString();
    store->setAutosaveDelay(1h);

    // A tool puts a file where the folder was and takes it back to a folder just after the pass
    // over the disk read; a line is typed in the file below before memory takes what the pass
    // found: memory holds the tool's file and the line below it, the disk the folder.
    ASSERT_TRUE(QDir(root + u'/' + folder).removeRecursively());
    putFile(root, folder, "a tool's text\n");
    QSemaphore gate;
    const QFuture<bool> held = store->mirror().onDisk([&gate](const WorkingCopy &) {
        gate.acquire();
        return true;
    });
    QCoro::Task<> pass = store->readBackDisk();
    const QFuture<bool> back = store->mirror().onDisk([path = QString(root + u'/' + folder)](const WorkingCopy &) {
        return QFile::remove(path) && QDir().mkpath(path);
    });
    store->updateFile(below, u"int two() => 2;\n"_s);
    gate.release();
    awaitTask(std::move(pass));
    ASSERT_TRUE(waitUntil([&] { return held.isFinished() && back.isFinished(); }));
    ASSERT_TRUE(back.result());
    // The line's own write, behind them.
    ASSERT_TRUE(waitUntil([&] { return fileContent(root, below) == "int two() => 2;\n"; }));
    ASSERT_GE(indexOfPath(store->files(), folder), 0);
    ASSERT_GE(indexOfPath(store->files(), below), 0);
    // The tool puts its file back, unseen yet.
    ASSERT_TRUE(QDir(root + u'/' + folder).removeRecursively());
    putFile(root, folder, "a tool's text\n");

    {
        const ScopedWriteFault full(
            [inside = QString(root + u'/')](const QString &path) { return path.startsWith(inside) ? ENOSPC : 0; });
        store->updateFile(folder, u"typed on a full disk\n"_s);
        awaitTask(store->save());
        EXPECT_TRUE(store->isDirty()) << "Save stays on";
        EXPECT_TRUE(store->status().contains(u"No space left on device"_s)) << store->status().toStdString();
    }
    const qsizetype index = indexOfPath(store->files(), folder);
    ASSERT_GE(index, 0);
    EXPECT_EQ(store->files().at(index).content(), u"typed on a full disk\n"_s);
}

class ServiceTextKeptNowhere : public WorkspaceServiceTest
{
};

// A file a tool removed here while the service changed it and another, and the pull on a disk that
// takes nothing but the record: the service's texts have no place on disk, so no backup replaces
// them until a load takes them, in this window or in one opened anew.
TEST_F(ServiceTextKeptNowhere, NoBackupReplacesItUntilALoadTakesIt)
{
    const QString changed = u"void main() { changedByTheService(); }\n"_s;
    const QString readme = u"# App, as the service changed it\n"_s;
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "reopened" : "same window");
        setCloudFiles(kProject);
        QDir(projects).removeRecursively();
        std::unique_ptr<FilesStore> store = openStore();
        ASSERT_TRUE(store->isComplete()) << store->status().toStdString();
        store->setAutosaveDelay(1h);
        // While the service works on a repair, a tool removes the file the repair changes.
        const quint64 repairAsked = store->editMark();
        ASSERT_TRUE(QFile::remove(root + u'/' + kMain));
        awaitTask(store->readBackDisk());
        ASSERT_LT(indexOfPath(store->files(), kMain), 0);
        QList<StoredFile> service = kProject;
        service[1].content = changed;
        service[2].content = readme;
        setCloudFiles(service);
        {
            const QString record = root + u"/.qel/unfinished.json"_s;
            const ScopedWriteFault full([inside = QString(root + u'/'), record](const QString &path) {
                return path.startsWith(inside) && !path.startsWith(record) ? ENOSPC : 0;
            });
            awaitTask(store->pullKeepingEditsAfter(repairAsked));
            EXPECT_TRUE(store->status().contains(u"No space left on device"_s)) << store->status().toStdString();
            standIn().clearRequests();
            awaitTask(store->save());
            EXPECT_EQ(count(kUpload), 0) << "a backup went out over the service's text";
        }
        if (reopened)
            store = openStore();
        else
            awaitTask(store->reloadFromLocal(false));
        awaitTask(store->save());
        const QList<StoredFile> kept = cloudFiles();
        for (const StoredFile &expected : {StoredFile{kMain, changed}, StoredFile{u"README.md"_s, readme}}) {
            EXPECT_EQ(fileContent(root, expected.path), expected.content.toUtf8());
            const auto atService = std::find_if(
                kept.cbegin(), kept.cend(), [&expected](const StoredFile &file) { return file.path == expected.path; });
            ASSERT_NE(atService, kept.cend());
            EXPECT_EQ(atService->content, expected.content);
        }
    }
}

// The files of a save or a pull that the disk refuses for different reasons: the status says
// each reason once, a few at most, and a full disk always among them.
enum class Writer { Save, Pull };

struct RefusedFiles {
    std::string name;
    Writer writer;
    std::vector<int> errors; // the error each file's write meets, by the file's number; 0 for none
};

class WriteFailureReasons : public PartWayWriteTest, public ::testing::WithParamInterface<RefusedFiles>
{
};

TEST_P(WriteFailureReasons, SayEachReasonOnceAndAFullDiskAlways)
{
    const RefusedFiles &refused = GetParam();
    {
        const ScopedWriteFault faults([errors = refused.errors, inside = QString(root + u'/')](const QString &path) {
            for (std::size_t i = 0; i < errors.size(); ++i) {
                if (path == inside + pathOf(int(i)))
                    return errors.at(i);
            }
            return 0;
        });
        if (refused.writer == Writer::Pull) {
            setCloudFiles(project("new"));
            awaitTask(store->load(true));
        } else {
            for (int i = 0; i < kFiles; ++i)
                store->updateFile(pathOf(i), textOf(i, "typed"));
            awaitTask(store->save());
        }
    }
    const std::string status = store->status().toStdString();
    EXPECT_TRUE(store->isDirty()) << status;
    std::set<int> reasons(refused.errors.cbegin(), refused.errors.cend());
    reasons.erase(0);
    // A pull names the files too.
    const auto failed = std::count_if(refused.errors.cbegin(), refused.errors.cend(), [](int error) { return error; });
    if (refused.writer == Writer::Pull) {
        EXPECT_TRUE(store->status().contains(u"%1 file(s) not saved on disk"_s.arg(failed))) << status;
    }
    // Three reasons are named at most, the others counted.
    const auto named = qsizetype(std::min<std::size_t>(reasons.size(), 3));
    qsizetype said = 0;
    for (const int error : reasons) {
        const qsizetype times = store->status().count(QString::fromLocal8Bit(std::strerror(error)));
        EXPECT_LE(times, 1) << std::strerror(error) << " · " << status;
        said += times;
    }
    EXPECT_EQ(said, named) << status;
    EXPECT_EQ(store->status().count(u"No space left on device"_s), reasons.contains(ENOSPC) ? 1 : 0) << status;
    if (qsizetype(reasons.size()) > named) {
        EXPECT_TRUE(store->status().contains(u"+%1 more reason(s)"_s.arg(qsizetype(reasons.size()) - named))) << status;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, WriteFailureReasons,
    ::testing::Values(RefusedFiles{"save_on_a_full_disk", Writer::Save, {ENOSPC, ENOSPC, ENOSPC}},
                      RefusedFiles{"pull_on_a_full_disk", Writer::Pull, {ENOSPC, 0, ENOSPC}},
                      RefusedFiles{"save_refused_and_on_a_full_disk", Writer::Save, {EACCES, ENOSPC, EACCES, ENOSPC}},
                      RefusedFiles{
                          "pull_refused_and_on_a_full_disk", Writer::Pull, {0, EACCES, ENOSPC, EACCES, ENOSPC}},
                      RefusedFiles{"save_with_more_reasons_than_said_the_full_disk_last",
                                   Writer::Save,
                                   {EACCES, EIO, EROFS, EPERM, ETXTBSY, ENOSPC}},
                      RefusedFiles{"pull_with_more_reasons_than_said_the_full_disk_last",
                                   Writer::Pull,
                                   {EACCES, EIO, EROFS, EPERM, ETXTBSY, ENOSPC}}),
    CaseName());

// How the pull after the service's newer change meets the disk.
enum class NextPull {
    WithRoom,
    FullButTheRecord,
    HeldBackByATypedLine, // the same, with a line typed in another file the service changed too
};

struct NewerServiceChange {
    std::string name;
    ListRoad road;
    NextPull pull;
    bool reopen; // the window closed once there is room and the project opened again, or a reload
};

class NewerServiceChanges : public PartWayWriteTest, public ::testing::WithParamInterface<NewerServiceChange>
{
protected:
    // The disk work queued so far has ended, and what it set going on this thread.
    void settle()
    {
        const QFuture<bool> done = store->mirror().onDisk([](const WorkingCopy &) { return true; });
        ASSERT_TRUE(waitUntil([&done] { return done.isFinished(); }));
        QCoreApplication::processEvents();
    }

    std::optional<QString> cloudText(const QString &path)
    {
        for (const StoredFile &file : cloudFiles()) {
            if (file.path == path)
                return file.content;
        }
        return std::nullopt;
    }
};

// A list of the service's whose text of a file the disk refused, then the service's newer change of
// that file and a pull: the list's text is no text of this computer's, so the service's newer one
// takes its place, in this window or in one opened anew, and nothing older goes out over it. A line
// typed that the service never had still wins over the service's change.
TEST_P(NewerServiceChanges, TakeThePlaceOfAListsTextTheDiskRefused)
{
    const NewerServiceChange &road = GetParam();
    constexpr int kLeft = kFiles - 1;
    const QString typed = u"// typed on a full disk\n"_s;
    takeTheNewListOnAFillingDisk(road.road, 0);
    const bool typing = road.pull == NextPull::HeldBackByATypedLine;
    if (typing) {
        store->updateFile(pathOf(0), typed);
        settle();
    }
    QList<StoredFile> service = project("new");
    service[kLeft].content = textOf(kLeft, "newer");
    if (typing)
        service[0].content = textOf(0, "newer");
    setCloudFiles(service);
    makeRoom();
    standIn().clearRequests();
    {
        const QString record = root + u"/.qel/unfinished.json"_s;
        const ScopedWriteFault full([inside = QString(root + u'/'), record, road](const QString &path) {
            return road.pull != NextPull::WithRoom && path.startsWith(inside) && path != record ? ENOSPC : 0;
        });
        awaitTask(store->pullKeepingEditsAfter(store->editMark()));
        settle();
    }
    if (road.reopen) {
        // The window's close writes what memory alone holds, now that there is room.
        store->handOffPendingUpload();
        store.reset();
        store = openStore();
        store->setAutosaveDelay(1h);
    } else {
        awaitTask(store->reloadFromLocal(false));
    }
    ASSERT_TRUE(store->isComplete()) << store->status().toStdString();
    awaitTask(store->save());
    EXPECT_FALSE(store->isDirty()) << store->status().toStdString();

    for (const standin::RecordedRequest &request : requestsOf(kUpload)) {
        for (const QJsonValue &record : request.json.value("files"_L1).toArray()) {
            if (record.toObject().value("path"_L1).toString() == pathOf(kLeft)) {
                EXPECT_EQ(record.toObject().value("content"_L1).toString(), textOf(kLeft, "newer"));
            }
        }
    }
    EXPECT_EQ(fileContent(root, pathOf(kLeft)), textOf(kLeft, "newer").toUtf8());
    EXPECT_EQ(cloudText(pathOf(kLeft)), textOf(kLeft, "newer"));
    if (typing) {
        EXPECT_EQ(fileContent(root, pathOf(0)), typed.toUtf8());
        EXPECT_EQ(cloudText(pathOf(0)), typed);
        EXPECT_TRUE(keptInBackup(textOf(0, "newer").toUtf8())) << "the service's change is kept aside";
    }
    for (int i = typing ? 1 : 0; i < kLeft; ++i) {
        EXPECT_EQ(fileContent(root, pathOf(i)), textOf(i, "new").toUtf8()) << pathOf(i).toStdString();
        EXPECT_EQ(cloudText(pathOf(i)), textOf(i, "new")) << pathOf(i).toStdString();
    }
    EXPECT_FALSE(QFile::exists(root + u"/.qel/unfinished.json"_s));
}

std::vector<NewerServiceChange> newerServiceChanges()
{
    std::vector<NewerServiceChange> changes;
    for (const auto &[road, roadName] : {std::pair{ListRoad::Revert, "revert"}, std::pair{ListRoad::Pull, "pull"}}) {
        for (const auto &[pull, pullName] :
             {std::pair{NextPull::WithRoom, "a_pull_with_room"},
              std::pair{NextPull::FullButTheRecord, "a_pull_on_a_disk_full_but_for_the_record"},
              std::pair{NextPull::HeldBackByATypedLine, "a_pull_held_back_by_a_typed_line"}}) {
            for (const bool reopen : {false, true})
                changes.push_back({std::string(roadName) + "_stopped_then_a_newer_change_then_" + pullName
                                       + (reopen ? "_and_a_reopen" : "_and_a_reload"),
                                   road, pull, reopen});
        }
    }
    return changes;
}

INSTANTIATE_TEST_SUITE_P(Pulls, NewerServiceChanges, ::testing::ValuesIn(newerServiceChanges()), CaseName());

} // namespace
