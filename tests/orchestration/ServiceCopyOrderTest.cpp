// One request at a time for a project's files at the service. The stand-in takes an upload only
// when the test lets it, as a service that is slow to take one: the cloud repair and the revert
// send nothing for the files while it is on its way, and what a tool changed on disk meanwhile
// survives on disk and at the service. Driven through the real workspace and stand-in.
#include "CloudRepairFixture.h"

#include "support/TestCases.h"
#include "workspace/files/ServiceFilesQueue.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/WorkspaceSheets.h"

#include <QDir>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace qel;
using namespace qel::test;
using standin::ScriptedReply;
using standin::StoredFile;

namespace {

const QString kMain = u"lib/main.dart"_s;
const QString kApp = u"lib/app.dart"_s;
const QByteArray kFromTerminal = "void main() { print('from the terminal'); }\n";
const QString kRepaired = u"class App {}"_s;

class ServiceCopyOrderTest : public CloudRepairTest
{
protected:
    ServiceFilesQueue &queue() const { return *files().serviceQueue(); }

    // Once the road's next request for the files waits for its turn, the service takes the upload
    // on its way; nothing else for the files went out before.
    void takeTheUploadWhenTheNextWaits()
    {
        ASSERT_TRUE(waitUntil([this] { return queue().waitingCount() > 0; }));
        EXPECT_EQ(count(kUpload), 1);
        EXPECT_EQ(count(kDownload), 0);
        EXPECT_EQ(count(kRepair), 0);
        EXPECT_EQ(count(kRevert), 0);
        EXPECT_EQ(standIn().releaseHeld(), 1);
    }

    QStringList backupFolders() const
    {
        return QDir(root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    struct Waiting {
        QCoro::Task<bool> older;
        QCoro::Task<> pull;
        QCoro::Task<bool> backup;
    };

    // A tool changes a file while an upload is on its way; a pull and a backup are then asked for.
    Waiting aPullAndABackupBehindAnUploadOnItsWay()
    {
        holdNext(kUpload, ScriptedReply::route());
        QCoro::Task<bool> older = files().backupToCloud();
        waitForHeldReply();
        putFile(root, kMain, kFromTerminal);
        QCoro::Task<> pull = files().pullKeepingEditsAfter(files().editMark());
        return {std::move(older), std::move(pull), files().backupToCloud()};
    }

    // Memory, the disk and the service hold the same texts, after one more backup.
    void expectTheThreeCopiesAgree()
    {
        ASSERT_TRUE(awaitTask(files().backupToCloud()));
        for (const WorkspaceFileItem &file : files().files()) {
            SCOPED_TRACE(file.path().toStdString());
            EXPECT_EQ(fileContent(root, file.path()), file.contentUtf8());
            EXPECT_EQ(cloudText(file.path()), file.contentUtf8());
        }
        EXPECT_EQ(cloudFiles().size(), files().files().size());
    }
};

// What sends the upload that is still on its way when the cloud repair begins.
struct OlderUpload {
    std::string name;
    QCoro::Task<> (*send)(FilesStore &files);
};

void PrintTo(const OlderUpload &c, std::ostream *out)
{
    *out << c.name;
}

QCoro::Task<> autosaveOfATypedLine(FilesStore &files)
{
    files.setAutosaveDelay(0ms);
    files.updateFile(u"pubspec.yaml"_s, u"name: app\n# typed\n"_s);
    co_return;
}

QCoro::Task<> backupOfABuild(FilesStore &files)
{
    co_await files.backupToCloud();
}

QCoro::Task<> save(FilesStore &files)
{
    co_await files.save();
}

class OlderUploadTest : public ServiceCopyOrderTest, public ::testing::WithParamInterface<OlderUpload>
{
};

TEST_P(OlderUploadTest, TheRepairWaitsForItAndWhatATerminalChangedSurvivesEverywhere)
{
    scriptRepair({{kApp, kRepaired}});
    holdNext(kUpload, ScriptedReply::route());
    QCoro::Task<> older = GetParam().send(files());
    waitForHeldReply();
    // The upload carries the text the service had; a tool changes it on disk after.
    putFile(root, kMain, kFromTerminal);

    QCoro::Task<> repairing = repair->run(u"flutter"_s);
    takeTheUploadWhenTheNextWaits();
    awaitTask(std::move(repairing));
    awaitTask(std::move(older));

    EXPECT_EQ(requestOrder().mid(0, 4), QStringList({u"PUT /api/workspace/files"_s, u"PUT /api/workspace/files"_s,
                                                     u"POST /api/workspace/repair"_s, u"GET /api/workspace/files"_s}));
    EXPECT_EQ(fileContent(root, kMain), kFromTerminal);
    EXPECT_EQ(fileContent(root, kApp), kRepaired.toUtf8());
    EXPECT_EQ(cloudText(kMain), kFromTerminal) << "the repair's own backup carried it";
    EXPECT_TRUE(backupFolders().isEmpty()) << "nothing had to be set aside";
    expectTheThreeCopiesAgree();
}

INSTANTIATE_TEST_SUITE_P(Uploads, OlderUploadTest,
                         ::testing::Values(OlderUpload{"an_autosave", autosaveOfATypedLine},
                                           OlderUpload{"a_builds_backup", backupOfABuild}, OlderUpload{"a_save", save}),
                         CaseName());

// A second cloud repair after such a backup keeps what a tool wrote while the first one pulled.
TEST_F(ServiceCopyOrderTest, ASecondRepairKeepsWhatATerminalWroteDuringTheFirstPull)
{
    scriptRepair({{kApp, kRepaired}});
    holdNext(kUpload, ScriptedReply::route());
    QCoro::Task<> older = autosaveOfATypedLine(files());
    waitForHeldReply();
    putFile(root, kMain, kFromTerminal);
    // The first repair's pull is answered only when the test lets it.
    holdNext(kDownload, ScriptedReply::route());
    QCoro::Task<> first = repair->run(u"flutter"_s);
    takeTheUploadWhenTheNextWaits();
    waitForHeldReply();
    const QByteArray second = "void main() { print('written during the pull'); }\n";
    putFile(root, kMain, second);
    putFile(root, u"lib/tool.dart"_s, "// made by a generator\n");
    EXPECT_EQ(standIn().releaseHeld(), 1);
    awaitTask(std::move(first));
    awaitTask(std::move(older));

    scriptRepair({{kApp, u"class App { const App(); }"_s}});
    runRepair();

    EXPECT_EQ(fileContent(root, kMain), second);
    EXPECT_EQ(fileContent(root, u"lib/tool.dart"_s), "// made by a generator\n");
    EXPECT_EQ(fileContent(root, kApp), "class App { const App(); }");
    EXPECT_EQ(cloudText(kMain), second);
    EXPECT_EQ(cloudText(u"lib/tool.dart"_s), "// made by a generator\n");
    EXPECT_TRUE(backupFolders().isEmpty());
    expectTheThreeCopiesAgree();
}

// A text changed here while a cloud repair's pull waits for its list stands over the list, and
// the service's change of that file goes into a backup folder: neither is lost.
struct ChangedDuringThePull {
    enum class How {
        Typed,   // in the editor
        ByATool, // on disk, taken in by a pass over the disk
        RemovedByATool,
    };
    std::string name;
    How how;
};

void PrintTo(const ChangedDuringThePull &c, std::ostream *out)
{
    *out << c.name;
}

class ChangedDuringThePullTest : public ServiceCopyOrderTest, public ::testing::WithParamInterface<ChangedDuringThePull>
{
};

TEST_P(ChangedDuringThePullTest, StandsAndTheServicesChangeIsKeptAside)
{
    const QString repaired = u"void main() { repairedByTheService(); }\n"_s;
    QList<StoredFile> cloud = cloudFiles();
    for (StoredFile &file : cloud) {
        if (file.path == kMain)
            file.content = repaired;
    }
    setCloudFiles(cloud);
    holdNext(kDownload, ScriptedReply::route());
    QCoro::Task<> pulling = files().pullKeepingEditsAfter(files().editMark());
    waitForHeldReply();
    using How = ChangedDuringThePull::How;
    const QByteArray here = fileContent(root, kMain) + "// changed here\n";
    switch (GetParam().how) {
    case How::Typed:
        files().updateFile(kMain, QString::fromUtf8(here));
        break;
    case How::ByATool:
        putFile(root, kMain, here);
        awaitTask(files().readBackDisk());
        break;
    case How::RemovedByATool:
        ASSERT_TRUE(QFile::remove(root + u'/' + kMain));
        awaitTask(files().readBackDisk());
        break;
    }
    EXPECT_EQ(standIn().releaseHeld(), 1);
    awaitTask(std::move(pulling));

    const bool removed = GetParam().how == How::RemovedByATool;
    const qsizetype held = indexOfPath(files().files(), kMain);
    if (removed) {
        EXPECT_LT(held, 0) << "the removal stands";
    } else {
        ASSERT_GE(held, 0);
        EXPECT_EQ(files().files().at(held).contentUtf8(), here);
    }
    const QStringList folders = backupFolders();
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(fileContent(root, u".qel/backup/"_s + folders.constFirst() + u'/' + kMain), repaired.toUtf8());
    EXPECT_TRUE(files().status().contains(kMain)) << files().status().toStdString();
    awaitTask(files().save());
    EXPECT_EQ(existsAt(root, kMain), !removed);
    if (!removed) {
        EXPECT_EQ(fileContent(root, kMain), here);
    }
    expectTheThreeCopiesAgree();
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedDuringThePullTest,
                         ::testing::Values(ChangedDuringThePull{"typed", ChangedDuringThePull::How::Typed},
                                           ChangedDuringThePull{"by_a_tool", ChangedDuringThePull::How::ByATool},
                                           ChangedDuringThePull{"removed_by_a_tool",
                                                                ChangedDuringThePull::How::RemovedByATool}),
                         CaseName());

// The revert changes the service's copy, and its files come down after it: neither goes out while
// a backup is on its way. The text the backup carried is kept in the snapshot before the revert.
TEST_F(ServiceCopyOrderTest, ARevertWaitsForTheBackupOnItsWay)
{
    const QList<StoredFile> loaded{{kMain, u"void main() {}"_s}, {u"pubspec.yaml"_s, u"name: app"_s}};
    const QString snapshotId = standIn().state().takeSnapshot(u"p1"_s, u"Loaded"_s, loaded).id;
    awaitTask(history().load());
    standIn().clearRequests();
    putFile(root, kMain, kFromTerminal);
    holdNext(kUpload, ScriptedReply::route());
    QCoro::Task<bool> older = files().backupToCloud();
    waitForHeldReply();

    QCoro::Task<> reverting = orchestrator().revertToSnapshot(snapshotId, u"Loaded"_s);
    takeTheUploadWhenTheNextWaits();
    awaitTask(std::move(reverting));
    EXPECT_TRUE(awaitTask(std::move(older)));

    const QList<standin::RecordedRequest> sent = standIn().requests();
    const auto indexOf = [&sent](const standin::RouteKey &key) {
        const auto found = std::find_if(sent.cbegin(), sent.cend(), [&key](const standin::RecordedRequest &request) {
            return request.method == key.method && request.path == key.path
                   && (key.action.isEmpty() || request.action == key.action);
        });
        return found == sent.cend() ? -1 : found - sent.cbegin();
    };
    EXPECT_EQ(indexOf(kUpload), 0);
    EXPECT_LT(indexOf(kUpload), indexOf(kRevert));
    EXPECT_LT(indexOf(kRevert), indexOf(kDownload));
    const QList<standin::RecordedRequest> snapshots = standIn().requests(kSnapshot);
    ASSERT_EQ(snapshots.size(), 1);
    EXPECT_TRUE(QJsonDocument(snapshots.first().json).toJson().contains("from the terminal"));
    EXPECT_EQ(cloudFiles(), loaded);
    EXPECT_EQ(fileContent(root, kMain), "void main() {}");
    expectTheThreeCopiesAgree();
}

// Closing the workspace while a backup and a pull wait behind an upload on its way: no crash, the
// pull never goes out and nothing is left half-written.
TEST_F(ServiceCopyOrderTest, ClosingWhileRequestsWaitLeavesTheWorkingCopyWhole)
{
    Waiting waiting = aPullAndABackupBehindAnUploadOnItsWay();
    ASSERT_TRUE(waitUntil([this] { return queue().waitingCount() == 2; }));
    const QStringList before = filesBelow(root);
    const std::shared_ptr<ServiceFilesQueue> turns = files().serviceQueue();

    repair.reset();
    runs.reset();
    adapters.reset();
    workspace.reset();
    // The pull gave its place up; the backup the closed workspace handed over waits behind the
    // upload on its way, as the backup that was waiting does.
    ASSERT_TRUE(waitUntil([this, &turns] { return turns->waitingCount() == 2 && uploads.pendingCount() == 1; }));
    EXPECT_EQ(count(kUpload), 1);
    EXPECT_EQ(standIn().releaseHeld(), 1);
    awaitTask(std::move(waiting.older));
    awaitTask(std::move(waiting.pull));
    awaitTask(std::move(waiting.backup));
    ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }));

    EXPECT_EQ(count(kUpload), 2);
    EXPECT_EQ(cloudText(kMain), kFromTerminal);
    EXPECT_EQ(count(kDownload), 0);
    EXPECT_EQ(filesBelow(root), before);
    EXPECT_EQ(fileContent(root, kMain), kFromTerminal);
}

// The service loses the project while a backup and a pull wait behind an upload on its way: once
// the workspace knows, neither of them asks the service for anything.
TEST_F(ServiceCopyOrderTest, WhatWaitsWhenTheServiceLosesTheProjectAsksItNothing)
{
    Waiting waiting = aPullAndABackupBehindAnUploadOnItsWay();
    ASSERT_TRUE(waitUntil([this] { return queue().waitingCount() == 2; }));

    standIn().state().forgetProject(u"p1"_s);
    awaitTask(workspace->presence().check());
    ASSERT_TRUE(workspace->presence().isMissing());
    EXPECT_EQ(standIn().releaseHeld(), 1);
    awaitTask(std::move(waiting.older));
    awaitTask(std::move(waiting.pull));
    EXPECT_FALSE(awaitTask(std::move(waiting.backup)));

    EXPECT_EQ(count(kUpload), 1);
    EXPECT_EQ(count(kDownload), 0);
    EXPECT_EQ(fileContent(root, kMain), kFromTerminal);
    EXPECT_TRUE(files().status().contains(u"the service no longer has this project"_s));
}

} // namespace
