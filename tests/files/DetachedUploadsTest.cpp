#include "WorkspaceServiceTest.h"

#include "service/APIClient.h"
#include "service/APIClientTesting.h"
#include "support/GivenUpTimeouts.h"
#include "support/TestCases.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/ServiceFilesQueue.h"
#include "workspace/files/UnsettledUploadsRecord.h"
#include "workspace/files/WorkingCopy.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::ScriptedReply;
using standin::StoredFile;

namespace {

class DetachedUploadsTest : public WorkspaceServiceTest
{
protected:
    DetachedUploads::Upload upload(QList<WorkspaceFileItem> files)
    {
        return {u"p1"_s, WorkingCopy(root), std::move(files), LocalCheckoutOrigin::MacCreated};
    }

    // What a window closing on a full disk hands over: the disk refused these texts.
    DetachedUploads::Upload refusedAtClose(QList<WorkspaceFileItem> files)
    {
        QHash<QString, QString> failed;
        for (const WorkspaceFileItem &file : std::as_const(files))
            failed.insert(file.path(), u"full"_s);
        DetachedUploads::Upload closing = upload(std::move(files));
        closing.closeWrite = QtFuture::makeReadyFuture(WorkingCopyResult<SetAsideFiles>(
            Unexpected(WorkingCopyError{.message = u"No space left on device"_s, .failedFiles = failed})));
        return closing;
    }

    // The service's snapshots of "p1" taken at close, each as its files.
    QList<QList<StoredFile>> closeSnapshots()
    {
        QList<QList<StoredFile>> taken;
        for (const standin::Snapshot &snapshot : standIn().state().workspace(u"p1"_s).snapshots) {
            if (snapshot.label == DetachedUploads::refusedSnapshotLabel)
                taken.append(snapshot.files);
        }
        return taken;
    }

    DetachedUploads uploads{APIClient::shared()};
};

const WorkspaceFileItem kTypedAtClose{u"a.ts"_s, u"typed at close"_s};

} // namespace

TEST_F(DetachedUploadsTest, RunsAnUploadToItsEndReadingWhatWasNotHeldAndStampsTheRecord)
{
    putFile(root, u"big.json"_s, "read from disk");
    putFile(root, u"logo.png"_s, "\x89PNG\xff");
    QSignalSpy finished(&uploads, &DetachedUploads::uploadFinished);
    uploads.start(upload(
        {{u"a.ts"_s, u"a"_s}, WorkspaceFileItem::onDisk(u"big.json"_s), WorkspaceFileItem::onDisk(u"logo.png"_s)}));
    EXPECT_EQ(uploads.pendingCount(), 1);

    ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }));
    EXPECT_EQ(cloudFiles(), (QList<StoredFile>{{u"a.ts"_s, u"a"_s}, {u"big.json"_s, u"read from disk"_s}}));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.constFirst().at(0).toString(), u"p1"_s);
    EXPECT_TRUE(finished.constFirst().at(1).toBool());
    EXPECT_EQ(finished.constFirst().at(2).toString(),
              u"Partial cloud backup · 2 files · left out: logo.png (not text)"_s);
    const QJsonObject record = QJsonDocument::fromJson(fileContent(root, u".qel/checkout.json"_s)).object();
    EXPECT_EQ(record.value("origin"_L1).toString(), u"mac_created"_s);
    EXPECT_TRUE(record.value("lastBackupAt"_L1).isString());
}

TEST_F(DetachedUploadsTest, FinishWaitsForTheUploadsAtMostItsBoundAndThenStopsThem)
{
    holdNext(kUpload);
    uploads.start(upload({{u"a.ts"_s, u"a"_s}}));
    waitForHeldReply();
    QSignalSpy disconnected(&standIn(), &standin::StandInService::clientDisconnected);
    {
        // The upload stopped on its way may still land for as long as a request may take: shortened,
        // so that the next one goes within the test.
        const APIClientTesting::ScopedRequestTimeouts shortened(givenUpTimeouts({400ms, 3s}));
        awaitTask(uploads.finish(50ms));
    }
    ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }));
    EXPECT_TRUE(disconnected.count() > 0 || disconnected.wait(5000));

    // Within its bound, it returns as the last upload ends.
    uploads.start(upload({{u"b.ts"_s, u"b"_s}}));
    awaitTask(uploads.finish(20s));
    EXPECT_EQ(uploads.pendingCount(), 0);
    EXPECT_EQ(cloudFiles(), (QList<StoredFile>{{u"b.ts"_s, u"b"_s}}));
}

TEST_F(DetachedUploadsTest, ANewerUploadOfTheProjectStopsTheOlderOnes)
{
    holdNext(kUpload);
    QSignalSpy finished(&uploads, &DetachedUploads::uploadFinished);
    uploads.start(upload({{u"old.ts"_s, u"o"_s}}));
    waitForHeldReply();
    uploads.supersede(u"other"_s);
    EXPECT_EQ(uploads.pendingCount(), 1);
    uploads.supersede(u"p1"_s);
    ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }));
    EXPECT_EQ(finished.count(), 0) << "a stopped upload has nothing to tell";
    standIn().releaseHeld();
}

// The service may still take an earlier upload the app gave up on: one answered meanwhile is not
// said to have succeeded, and goes again once the earlier one can no longer land.
TEST_F(DetachedUploadsTest, AnUploadAnsweredWhileAnEarlierOneMayStillLandGoesAgainOnceItCannot)
{
    // As a store of the project holds it.
    const std::shared_ptr<ServiceFilesQueue> queue = uploads.queues().forProject(u"p1"_s);
    awaitTask(ServiceFilesQueue::take(queue))->noteUnanswered(1s);
    QSignalSpy finished(&uploads, &DetachedUploads::uploadFinished);
    uploads.start(upload({{u"a.ts"_s, u"new"_s}}));
    const QList<StoredFile> newest{{u"a.ts"_s, u"new"_s}};
    ASSERT_TRUE(waitUntil([&] { return cloudFiles() == newest; }));
    // The earlier upload lands after it.
    setCloudFiles({{u"a.ts"_s, u"old"_s}});
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(QFile::exists(root + u"/.qel/checkout.json"_s)) << "no backup is recorded yet";

    ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }, 10s));
    EXPECT_EQ(count(kUpload), 2);
    EXPECT_EQ(cloudFiles(), newest);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.constFirst().at(1).toBool());
    EXPECT_EQ(finished.constFirst().at(2).toString(), u"Cloud backup · 1 files"_s);
    EXPECT_TRUE(QFile::exists(root + u"/.qel/checkout.json"_s));
}

// A window closes on a full disk while an earlier backup of the project is still held at the
// service: the snapshot that keeps what the disk refused goes in the project's turn, after it.
TEST_F(DetachedUploadsTest, TheCloseSnapshotWaitsForAnEarlierBackupStillOnItsWay)
{
    holdNext(kUpload, ScriptedReply::route());
    uploads.start(upload({{u"a.ts"_s, u"older"_s}}));
    waitForHeldReply();
    uploads.start(refusedAtClose({kTypedAtClose}));
    const std::shared_ptr<ServiceFilesQueue> queue = uploads.queues().forProject(u"p1"_s);
    ASSERT_TRUE(waitUntil([&] { return queue->waitingCount() > 0; }));
    EXPECT_TRUE(closeSnapshots().isEmpty()) << "the snapshot went while the earlier backup was on its way";

    EXPECT_EQ(standIn().releaseHeld(), 1);
    ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }));
    EXPECT_EQ(closeSnapshots(), (QList<QList<StoredFile>>{{{kTypedAtClose.path(), kTypedAtClose.content()}}}));
    EXPECT_EQ(cloudFiles(), (QList<StoredFile>{{kTypedAtClose.path(), kTypedAtClose.content()}}));
    const QList<KeptInSnapshot> kept = uploads.takeKeptAtClose(u"p1"_s);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.constFirst().paths, QStringList{kTypedAtClose.path()});
}

// Quit while the close snapshot still waits for its turn: the texts it was to keep are held and
// go into the working copy's backup folder, not lost with the stopped wait.
TEST_F(DetachedUploadsTest, AQuitWhileTheCloseSnapshotWaitsForItsTurnKeepsItsTextsAside)
{
    holdNext(kUpload);
    uploads.start(upload({{u"a.ts"_s, u"older"_s}}));
    waitForHeldReply();
    uploads.keepRefusedAtClose(refusedAtClose({kTypedAtClose}));
    const std::shared_ptr<ServiceFilesQueue> queue = uploads.queues().forProject(u"p1"_s);
    ASSERT_TRUE(waitUntil([&] { return queue->waitingCount() > 0; }));

    awaitTask(uploads.finish(50ms));
    EXPECT_EQ(uploads.pendingCount(), 0);
    EXPECT_TRUE(uploads.textsHeldAtClose().isEmpty());
    const QStringList folders = QDir(root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(fileContent(root + u"/.qel/backup/"_s + folders.constFirst(), kTypedAtClose.path()),
              kTypedAtClose.contentUtf8());
    standIn().releaseHeld();
}

struct GivenUpSnapshot {
    const char *name;
    ScriptedReply reply; // the service takes it at the test's release all the same
};

class GivenUpCloseSnapshot : public DetachedUploadsTest, public ::testing::WithParamInterface<GivenUpSnapshot>
{
};

// A close snapshot that got no answer of the service's own may still be taken after the backup
// that follows it: that backup is said done only once nothing earlier can land, and goes again then.
TEST_P(GivenUpCloseSnapshot, TheBackupAfterItIsSaidDoneOnlyOnceItCanNoLongerLand)
{
    const APIClientTesting::ScopedRequestTimeouts shortened(givenUpTimeouts({400ms, 3s}));
    standIn().enqueue(kSnapshot, GetParam().reply);
    QSignalSpy finished(&uploads, &DetachedUploads::uploadFinished);
    uploads.start(refusedAtClose({kTypedAtClose}));
    const QList<StoredFile> newest{{kTypedAtClose.path(), kTypedAtClose.content()}};
    ASSERT_TRUE(waitUntil([&] { return cloudFiles() == newest; }));
    // The service takes the snapshot now, after the backup.
    EXPECT_EQ(standIn().releaseHeld(), 1);
    ASSERT_TRUE(waitUntil([this] { return !closeSnapshots().isEmpty(); })) << "the snapshot lands late";
    EXPECT_EQ(finished.count(), 0) << "said while the snapshot could still land";

    ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }, 10s));
    EXPECT_EQ(cloudFiles(), newest);
    EXPECT_EQ(count(kUpload), 2) << "the list goes again once the snapshot can no longer land";
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.constFirst().at(1).toBool());
    EXPECT_EQ(finished.constFirst().at(2).toString(), u"Cloud backup · 1 files"_s);
    EXPECT_EQ(uploads.takeHeldAtClose(u"p1"_s), QList<WorkspaceFileItem>{kTypedAtClose})
        << "no snapshot is known to hold the text";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, GivenUpCloseSnapshot,
    ::testing::Values(GivenUpSnapshot{"time_out", ScriptedReply::held(ScriptedReply::route())},
                      GivenUpSnapshot{"gateway_page",
                                      ScriptedReply::takenAnyway(
                                          ScriptedReply::raw(502, "<html><h1>502 Bad Gateway</h1></html>", "text/html"),
                                          standin::Taken::AtNextRelease)}),
    CaseName());

// How the last run's upload ended: stopped by the quit while the service held it, or answered by
// no answer of the service's own (a gateway's page, a cut or a dropped reply), the service taking it
// after whatever is sent meanwhile.
struct UnsettledEnd {
    const char *name;
    ScriptedReply reply;
    bool stoppedByTheQuit = false;
};

class UnsettledAcrossRuns : public DetachedUploadsTest, public ::testing::WithParamInterface<UnsettledEnd>
{
};

// A run that ends while the service may still take an upload it gave up on tells the next run of
// the program: that run's upload, answered before the earlier one lands, goes again once it cannot.
TEST_P(UnsettledAcrossRuns, TheNextRunsUploadGoesAgainOnceTheEarlierCanNoLongerLand)
{
    const APIClientTesting::ScopedRequestTimeouts shortened(givenUpTimeouts({400ms, 3s}));
    const QString record = QDir::homePath() + u"/runtime-record.json"_s;
    uploads.keepUnsettledIn(record);
    QSignalSpy lastRunFinished(&uploads, &DetachedUploads::uploadFinished);
    standIn().enqueue(kUpload, GetParam().reply);
    uploads.start(upload({{u"a.ts"_s, u"old"_s}}));
    if (GetParam().stoppedByTheQuit) {
        waitForHeldReply();
    } else {
        ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }));
        ASSERT_EQ(lastRunFinished.count(), 1);
        EXPECT_FALSE(lastRunFinished.constFirst().at(1).toBool());
        EXPECT_FALSE(lastRunFinished.constFirst().at(2).toString().contains(u'<'));
    }
    awaitTask(uploads.finish(50ms));
    ASSERT_TRUE(QFile::exists(record));

    DetachedUploads next(APIClient::shared());
    next.keepUnsettledIn(record);
    EXPECT_GT(next.queues().forProject(u"p1"_s)->unsettledFor().count(), 0);
    QSignalSpy finished(&next, &DetachedUploads::uploadFinished);
    next.start(upload({{u"a.ts"_s, u"new"_s}}));
    const QList<StoredFile> newest{{u"a.ts"_s, u"new"_s}};
    ASSERT_TRUE(waitUntil([&] { return cloudFiles() == newest; }));
    EXPECT_EQ(standIn().releaseHeld(), 1);
    ASSERT_TRUE(waitUntil([&] { return cloudFiles() != newest; })) << "the earlier upload lands late";

    ASSERT_TRUE(waitUntil([&] { return next.pendingCount() == 0; }, 10s));
    EXPECT_EQ(cloudFiles(), newest);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.constFirst().at(1).toBool());
    awaitTask(next.finish(0ms));
    EXPECT_FALSE(QFile::exists(record)) << "nothing is left unsettled";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, UnsettledAcrossRuns,
    ::testing::Values(UnsettledEnd{"held_and_stopped_by_the_quit", ScriptedReply::held(ScriptedReply::route()), true},
                      UnsettledEnd{"error_page_taken_after_the_newer",
                                   ScriptedReply::takenAnyway(
                                       ScriptedReply::raw(502, "<html><body><h1>502 Bad Gateway</h1></body></html>",
                                                          "text/html"),
                                       standin::Taken::AtNextRelease)},
                      UnsettledEnd{"cut_reply_taken_after_the_newer",
                                   ScriptedReply::takenAnyway(ScriptedReply::cut(R"({"ok":true,"count":1})", 6),
                                                              standin::Taken::AtNextRelease)},
                      UnsettledEnd{"dropped_taken_after_the_newer",
                                   ScriptedReply::takenAnyway(ScriptedReply::drop(), standin::Taken::AtNextRelease)}),
    CaseName());

TEST(UnsettledUploadsRecord, KeepsOnlyWhatIsStillAheadAndNeverPastTheBound)
{
    const QTemporaryDir dir;
    const QString path = dir.filePath(u"record.json"_s);
    ASSERT_TRUE(UnsettledUploadsRecord::write(path, {{u"p1"_s, 60s}, {u"p2"_s, 5s}}));
    const auto read = UnsettledUploadsRecord::read(path, 10s);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read.value(u"p1"_s), 10s) << "a clock set back stretches no wait";
    EXPECT_GT(read.value(u"p2"_s), 0ms);
    EXPECT_LE(read.value(u"p2"_s), 5s);

    for (const QByteArray &broken :
         {QByteArray(), QByteArray("[1]"), QByteArray(R"({"p1": "soon", "": 9e15})"), QByteArray(R"({"p1": 1000})")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken);
        file.close();
        EXPECT_TRUE(UnsettledUploadsRecord::read(path, 10s).isEmpty()) << broken.toStdString();
    }
    ASSERT_TRUE(UnsettledUploadsRecord::write(path, {}));
    EXPECT_FALSE(QFile::exists(path));
}

// A close write that has ended by the time its keeper looks holds the refused text at once, while
// the closing store still stands: that store must leave it for the project's next one.
TEST_F(DetachedUploadsTest, ATextHeldAtCloseGoesToTheNextStoreNeverBackToTheClosingOne)
{
    setCloudFiles({{u"a.ts"_s, u"a"_s}});
    const WorkspaceFileItem typed{u"a.ts"_s, u"typed"_s};
    auto closing = std::make_unique<FilesStore>(u"p1"_s, APIClient::shared(), uploads);
    awaitTask(closing->load());
    closing->handOffPendingUpload();
    DetachedUploads::Upload refused = upload({typed});
    refused.keeper = DetachedUploads::Upload::Keeper::NoProject;
    refused.closeWrite = QtFuture::makeReadyFuture(WorkingCopyResult<SetAsideFiles>(Unexpected(
        WorkingCopyError{.message = u"No space left on device"_s, .failedFiles = {{typed.path(), u"full"_s}}})));
    uploads.keepRefusedAtClose(std::move(refused));
    closing.reset();

    FilesStore next(u"p1"_s, APIClient::shared(), uploads);
    awaitTask(next.load());
    const qsizetype index = indexOfPath(next.files(), typed.path());
    ASSERT_GE(index, 0);
    EXPECT_EQ(next.files().at(index).content(), typed.content());
    EXPECT_TRUE(next.isDirty());
    EXPECT_TRUE(next.status().contains(typed.path())) << next.status().toStdString();
    EXPECT_TRUE(waitUntil([this] { return fileContent(root, u"a.ts"_s) == "typed"; }));
}
