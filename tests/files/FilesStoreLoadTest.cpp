/*
 * Checks how FilesStore reconciles the disk, its memory and the service's copy when it loads,
 * pulls, reloads, heals folder markers or prepares a build. Tests seed the disk with putFile and
 * the service with setCloudFiles or a scripted reply, await a call, then compare files, status and
 * requests. The origin recorded in .qel/checkout.json runs through them: cloud_import for a
 * checkout that was read or downloaded, mac_created for a project that arrived empty. Replies are
 * scripted before the call that meets them, and requests are cleared where a later count should
 * cover one step only.
 */
#include "WorkspaceServiceTest.h"

#include "service/APIClient.h"
#include "service/AppConfigTesting.h"
#include "support/TestCases.h"
#include "workspace/files/FilesStore.h"

#include <QDir>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using standin::ScriptedReply;
using standin::StoredFile;

namespace {

class FilesStoreLoad : public WorkspaceServiceTest
{
protected:
    // Reads the record from disk instead of asking the store, so it shows what was really written.
    // Text that is not JSON yields an empty object and so an empty string, which fails the
    // comparison without a crash.
    QString recordedOrigin() const
    {
        return QJsonDocument::fromJson(fileContent(root, u".qel/checkout.json"_s))
            .object()
            .value("origin"_L1)
            .toString();
    }

    // GoogleTest builds a new fixture for each test, so memory, selection and status start afresh.
    // A test that needs a second opening of the same project makes its own store.
    FilesStore store{u"p1"_s, APIClient::shared()};
};

} // namespace

TEST_F(FilesStoreLoad, OpeningACheckoutReadsOnlyTheDisk)
{
    // Two-digit numbers keep the files in numeric order, which makes f00.dart the first file and
    // so the one selected below.
    for (int i = 0; i < 12; ++i)
        putFile(root, u"lib/f%1.dart"_s.arg(i, 2, 10, QChar(u'0')));
    // Emptied first, so that lib can only be in the set afterwards because the load expanded it.
    store.setExpandedFolders({});
    awaitTask(store.load());

    // Not even a download is asked for once the folder holds files.
    EXPECT_TRUE(standIn().requests().isEmpty());
    EXPECT_EQ(store.status(), u"12 files · local "_s + localLabel);
    EXPECT_EQ(store.files().size(), 12);
    EXPECT_EQ(store.selectedPath(), u"lib/f00.dart"_s);
    EXPECT_TRUE(store.expandedFolders().contains(u"lib"_s));
    EXPECT_TRUE(store.usingLocalCheckout());
    EXPECT_FALSE(store.isDirty());
    // An unmarked checkout counts as a cloud import once it is read.
    EXPECT_EQ(recordedOrigin(), u"cloud_import"_s);
}

TEST_F(FilesStoreLoad, AFirstDownloadWritesTheFilesAndSendsBackOnlyACleanedList)
{
    for (const bool withMarker : {true, false}) {
        SCOPED_TRACE(withMarker ? "with a marker" : "without a marker");
        // Without this the second pass would find the first pass's files on disk and read those
        // instead of downloading.
        QDir(projects).removeRecursively();
        // The request counts below are meant for one pass only.
        standIn().clearRequests();
        QList<StoredFile> cloud{{u"pubspec.yaml"_s, u"name: app"_s}, {u"lib/main.dart"_s, u"void main() {}"_s}};
        // An entry with a folder's name and no text is a folder marker, not a file. The load has
        // to drop it, and this is what makes the list differ from the service's.
        if (withMarker)
            cloud.append({u"ios"_s, QString()});
        setCloudFiles(cloud);

        // A new store for each pass, so that nothing the first one held in memory carries over.
        FilesStore fresh(u"p1"_s, APIClient::shared());
        awaitTask(fresh.load());

        // In path order, although the service lists pubspec.yaml first.
        const QStringList expected{u"lib/main.dart"_s, u"pubspec.yaml"_s};
        EXPECT_EQ(pathsOf(fresh.files()), expected);
        EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), "void main() {}");
        EXPECT_EQ(fileContent(root, u"pubspec.yaml"_s), "name: app");
        // The marker leaves neither a file nor an empty folder behind.
        EXPECT_FALSE(existsAt(root, u"ios"_s));
        EXPECT_EQ(fresh.status(), u"2 files · downloaded once (first checkout) → "_s + localLabel);
        EXPECT_EQ(fresh.selectedPath(), u"lib/main.dart"_s);
        EXPECT_EQ(recordedOrigin(), u"cloud_import"_s);
        EXPECT_EQ(count(kDownload), 1);
        // Only a list that cleaning changed is sent back: one upload with the marker, none
        // without. The assertion also protects constFirst() below.
        ASSERT_EQ(count(kUpload), withMarker ? 1 : 0);
        if (withMarker) {
            EXPECT_EQ(sentPaths(requestsOf(kUpload).constFirst()), expected);
        }
    }
}

class EmptyDownload : public FilesStoreLoad, public ::testing::WithParamInterface<const char *>
{
};

// A successful reply without usable files means a new project, not a failure: the folder is made,
// its origin is recorded as mac_created, and no empty list goes to the service.
TEST_P(EmptyDownload, PreparesAMacCreatedCheckoutAndSendsNothing)
{
    standIn().enqueue(kDownload, ScriptedReply::raw(200, GetParam()));
    // A selection left from before must be cleared, since the empty list has no file to select
    // instead.
    store.setSelectedPath(u"gone.ts"_s);
    awaitTask(store.load());

    EXPECT_TRUE(store.files().isEmpty());
    EXPECT_EQ(store.selectedPath(), QString());
    EXPECT_TRUE(isFolderAt(projects, u"p1"_s));
    EXPECT_EQ(recordedOrigin(), u"mac_created"_s);
    EXPECT_TRUE(store.usingLocalCheckout());
    EXPECT_EQ(store.status(), u"Empty project · local "_s + localLabel + u" · generate on this computer"_s);
    EXPECT_EQ(count(kUpload), 0);
}

// An empty list, no list, a value that is not a list, and a list without a single object all count
// as no files. A body that is not an object at all is an error instead, as NotAnObject below
// shows.
INSTANTIATE_TEST_SUITE_P(Replies, EmptyDownload,
                         ::testing::Values(R"({"files":[]})", "{}", R"({"files":"none"})",
                                           R"({"files":[1,"a",null]})"));

// One way for a download to fail. Each case runs twice, once without a checkout and once with one.
struct FailedDownloadCase {
    const char *name;
    // Null for the unreachable service, where no reply can be scripted because the request goes to
    // another address.
    std::function<void(standin::StandInService &)> script;
    // The status without a checkout; "" for the transport failure, whose text names the address.
    QString error;
};

class FailedDownload : public FilesStoreLoad, public ::testing::WithParamInterface<FailedDownloadCase>
{
protected:
    // The refusing address is known only at run time, so this one message is put together here
    // instead of standing in the case table.
    QString expectedError() const
    {
        return GetParam().error.isEmpty() ? u"Cannot reach "_s + m_nobody.baseUrl() + u". Check your network or VPN."_s
                                          : GetParam().error;
    }
    void script()
    {
        if (GetParam().script)
            GetParam().script(standIn());
        else
            AppConfig::Testing::setApiBase(m_nobody.baseUrl());
    }

private:
    // Held for the whole test, so that script() and expectedError() speak of the same address.
    const RefusingAddress m_nobody;
};

TEST_P(FailedDownload, WithoutACheckoutShowsTheErrorAndKeepsMemory)
{
    // Put into memory beforehand to show that a failed download does not empty it.
    store.setFiles({{u"kept.ts"_s, u"k"_s}});
    script();
    awaitTask(store.load());

    EXPECT_EQ(store.status(), expectedError());
    EXPECT_EQ(pathsOf(store.files()), QStringList{u"kept.ts"_s});
    // A failed first download must not leave a folder behind, which could later be taken for a
    // checkout.
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_FALSE(store.usingLocalCheckout());
    EXPECT_FALSE(store.isComplete());
    EXPECT_TRUE(store.needsRetry());

    // A retry, with the service back, downloads again and clears the failure.
    AppConfig::Testing::setApiBase(standIn().baseUrl());
    // The scripted failure was used up by the first request, so the retry gets this list.
    setCloudFiles({{u"lib/main.dart"_s, u"void main() {}"_s}});
    awaitTask(store.retry());
    EXPECT_FALSE(store.needsRetry());
    EXPECT_TRUE(pathsOf(store.files()).contains(u"lib/main.dart"_s));
}

// The same failures with files on disk: the local copy is shown, so no retry is called for and the
// status names the fallback instead of the error.
TEST_P(FailedDownload, WithACheckoutFallsBackToTheDisk)
{
    putFile(root, u"lib/main.dart"_s, "local");
    script();
    // The pull has to be forced, because a plain load with a checkout reads only the disk and
    // would never meet the failure.
    awaitTask(store.load(true));

    EXPECT_EQ(store.status(), u"Cloud unavailable — using local "_s + localLabel);
    EXPECT_FALSE(store.needsRetry());
    ASSERT_EQ(store.files().size(), 1);
    EXPECT_EQ(store.files().constFirst().content(), u"local"_s);
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), "local");
}

// An error text in a JSON body is shown as it stands, so the 503 gives "Service down". The other
// cases carry no such text and get a message of the app's own.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailedDownload,
    ::testing::Values(
        FailedDownloadCase{"Unreachable", nullptr, QString()},
        FailedDownloadCase{"ServerError",
                           [](standin::StandInService &s) {
                               s.enqueue(kDownload, ScriptedReply::raw(503, R"({"error":"Service down"})"));
                           },
                           u"Service down"_s},
        FailedDownloadCase{"Expired",
                           [](standin::StandInService &s) { s.enqueue(kDownload, ScriptedReply::raw(401, "")); },
                           u"Your session expired. Please sign in again."_s},
        FailedDownloadCase{"HtmlErrorPage",
                           [](standin::StandInService &s) {
                               // The page's markup must not reach the status line, which is built
                               // from the status code instead.
                               s.enqueue(kDownload, ScriptedReply::raw(502, "<html><body><h1>502</h1></body></html>",
                                                                       "text/html"));
                           },
                           u"The service answered 502 Bad Gateway — try again."_s},
        FailedDownloadCase{"CutBody",
                           [](standin::StandInService &s) {
                               // A reply broken off part way is reported as a lost connection, not
                               // as malformed JSON.
                               s.enqueue(kDownload,
                                         ScriptedReply::cut(R"({"files":[{"path":"a.ts","content":"x"}]})", 12));
                           },
                           u"The connection to the service was lost before its reply was complete — try again."_s},
        FailedDownloadCase{"NotAnObject",
                           [](standin::StandInService &s) { s.enqueue(kDownload, ScriptedReply::raw(200, "[]")); },
                           u"Unexpected server response."_s}),
    CaseName());

TEST_F(FilesStoreLoad, AForcedPullMergesIsolatedFoldersAndPrunesTheRest)
{
    // lib/main.dart is on both sides, lib/extra.dart only here; mobile/, web/ and api/ are the
    // isolated folders, and src/app.ts belongs to none of them.
    putFile(root, u"lib/main.dart"_s, "local main");
    putFile(root, u"lib/extra.dart"_s);
    putFile(root, u"mobile/lib/app.dart"_s);
    putFile(root, u"web/index.html"_s);
    putFile(root, u"api/route.ts"_s);
    putFile(root, u"src/app.ts"_s, "local app");
    // The service received every file once; then its copy lost all but one.
    awaitTask(store.load());
    // The rest of the test depends on the service having received all six files, so a failed
    // backup ends it here.
    ASSERT_TRUE(awaitTask(store.backupToCloud()));
    setCloudFiles({{u"lib/main.dart"_s, u"cloud main"_s}});
    // From here on the counts cover only the forced pull and what follows from it.
    standIn().clearRequests();
    awaitTask(store.load(true));

    // lib/ is never pruned: what stays in the working copy is the project's, and memory takes it
    // in for the next backup to send.
    EXPECT_EQ(pathsOf(store.files()), (QStringList{u"api/route.ts"_s, u"lib/extra.dart"_s, u"lib/main.dart"_s,
                                                   u"mobile/lib/app.dart"_s, u"web/index.html"_s}));
    // Where both sides have the file, the service's text wins, in memory and on disk.
    EXPECT_EQ(store.files().at(indexOfPath(store.files(), u"lib/main.dart"_s)).content(), u"cloud main"_s);
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), "cloud main");
    EXPECT_FALSE(existsAt(root, u"src/app.ts"_s)) << "pruned";
    // A file only this computer had is kept aside, not lost.
    const QStringList backups = QDir(root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The name of the backup folder is not known in advance, so it is read from disk and used in
    // the checks below.
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(fileContent(root + u"/.qel/backup/"_s + backups.first(), u"src/app.ts"_s), "local app");
    // The merge leaves this file out, because the service's copy already has Flutter files. The
    // status therefore counts 4 files (api/route.ts, lib/main.dart, mobile/lib/app.dart and
    // web/index.html), and lib/extra.dart joins memory afterwards as the fifth.
    EXPECT_TRUE(isFileAt(root, u"lib/extra.dart"_s));
    // What left the working copy is named, with where it is kept, and so is what memory took in.
    EXPECT_EQ(store.status(), u"4 files · downloaded once (cloud pull) → "_s + localLabel
                                  + u" · moved 1 file(s) the service's copy lacks to .qel/backup/"_s + backups.first()
                                  + u": src/app.ts · took in 1 file(s) changed on disk: lib/extra.dart"_s);
    EXPECT_EQ(count(kDownload), 1);
    EXPECT_EQ(recordedOrigin(), u"cloud_import"_s);
    // The upload may still be under way when the load returns, so the test waits for the dirty
    // flag to clear before it looks at the last request.
    ASSERT_TRUE(waitUntil([this] { return !store.isDirty(); }));
    EXPECT_EQ(sentPaths(requestsOf(kUpload).constLast()), pathsOf(store.files()));
}

// Two input lists and the merged list, which is compared in order as well as in content.
struct MergeCase {
    const char *name;
    QList<WorkspaceFileItem> cloud;
    QList<WorkspaceFileItem> local;
    QList<WorkspaceFileItem> merged;
};

class Merge : public ::testing::TestWithParam<MergeCase>
{
};

TEST_P(Merge, KeepsEveryCloudFileAndTheIsolatedLocalOnes)
{
    EXPECT_EQ(FilesStore::mergePreservingIsolatedFolders(GetParam().cloud, GetParam().local), GetParam().merged);
}

// A Flutter file in the cloud list, at the root or under mobile/, drops the local lib/ files and
// pubspec.yaml. Without one, lib/a.dart and pubspec.yaml stay but lib/notes.txt goes. Local files
// under api/, mobile/ and web/ stay unless the cloud has the same path. Web/App.js counts as lying
// under web/, yet it is a different path from web/app.js, so both remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, Merge,
    ::testing::Values(MergeCase{"CloudFlutterDropsLocalLib",
                                {{u"lib/main.dart"_s, u"cloud"_s}},
                                {{u"api/route.ts"_s, u"r"_s},
                                 {u"lib/extra.dart"_s, u"e"_s},
                                 {u"lib/main.dart"_s, u"local"_s},
                                 {u"mobile/lib/app.dart"_s, u"m"_s},
                                 {u"src/app.ts"_s, u"s"_s},
                                 {u"web/index.html"_s, u"w"_s}},
                                {{u"api/route.ts"_s, u"r"_s},
                                 {u"lib/main.dart"_s, u"cloud"_s},
                                 {u"mobile/lib/app.dart"_s, u"m"_s},
                                 {u"web/index.html"_s, u"w"_s}}},
                      MergeCase{"NoCloudFlutterKeepsLocalRootFiles",
                                {{u"src/app.ts"_s, u"c"_s}},
                                {{u"lib/a.dart"_s, u"a"_s}, {u"lib/notes.txt"_s, u"n"_s}, {u"pubspec.yaml"_s, u"p"_s}},
                                {{u"lib/a.dart"_s, u"a"_s}, {u"pubspec.yaml"_s, u"p"_s}, {u"src/app.ts"_s, u"c"_s}}},
                      MergeCase{"CloudMobileCountsAsFlutter",
                                {{u"mobile/pubspec.yaml"_s, u"c"_s}},
                                {{u"lib/a.dart"_s, u"a"_s}, {u"pubspec.yaml"_s, u"p"_s}},
                                {{u"mobile/pubspec.yaml"_s, u"c"_s}}},
                      MergeCase{"PrefixesIgnoreCaseButPathsMatchExactly",
                                {{u"web/app.js"_s, u"cloud"_s}},
                                {{u"Web/App.js"_s, u"upper"_s}, {u"web/app.js"_s, u"local"_s}},
                                {{u"Web/App.js"_s, u"upper"_s}, {u"web/app.js"_s, u"cloud"_s}}},
                      MergeCase{"ARepeatedCloudPathKeepsTheFirst",
                                {{u"a.ts"_s, u"first"_s}, {u"a.ts"_s, u"second"_s}},
                                {},
                                {{u"a.ts"_s, u"first"_s}}}),
    CaseName());

TEST_F(FilesStoreLoad, AReloadKeepsASurvivingSelectionAndOtherwiseTakesTheFirstFile)
{
    putFile(root, u"lib/a.dart"_s);
    putFile(root, u"lib/b.dart"_s);
    awaitTask(store.load());
    store.setSelectedPath(u"lib/b.dart"_s);
    // Passing false asks for no backup.
    awaitTask(store.reloadFromLocal(false));
    EXPECT_EQ(store.selectedPath(), u"lib/b.dart"_s);

    // Removed behind the store's back, so only the next reload can notice that the selected file
    // is gone.
    QFile::remove(root + u"/lib/b.dart"_s);
    awaitTask(store.reloadFromLocal(false));
    EXPECT_EQ(store.selectedPath(), u"lib/a.dart"_s);
    EXPECT_EQ(store.status(), u"1 files · local "_s + localLabel);
}

TEST_F(FilesStoreLoad, AReloadBacksUpOnlyWhenAskedAndWhenThereAreFiles)
{
    // The record alone makes this folder a known checkout, although it holds no project file yet.
    putFile(root, u".qel/checkout.json"_s, R"({"origin":"cloud_import","downloadedAt":"2024-01-01T00:00:00Z"})");
    awaitTask(store.reloadFromLocal(true));
    EXPECT_EQ(store.status(), u"0 files · local "_s + localLabel);
    // A backup was asked for, but an empty list must not replace the service's copy.
    EXPECT_EQ(count(kUpload), 0);

    putFile(root, u"lib/main.dart"_s, "m");
    putFile(root, u"pubspec.yaml"_s, "p");
    // Set by hand, so that the cleared flag below is the backup's doing.
    store.setDirty(true);
    awaitTask(store.reloadFromLocal(true));
    EXPECT_EQ(store.status(), u"Cloud backup · 2 files"_s);
    EXPECT_EQ(count(kUpload), 1);
    EXPECT_EQ(cloudFiles(), (QList<StoredFile>{{u"lib/main.dart"_s, u"m"_s}, {u"pubspec.yaml"_s, u"p"_s}}));
    EXPECT_FALSE(store.isDirty());
    EXPECT_TRUE(store.mirror().lastSyncedAt().isValid());
}

// A checkout whose files have vanished while memory still holds them is restored from memory, not
// taken as an emptied project.
TEST_F(FilesStoreLoad, AReloadOfAnEmptyFolderWritesMemoryBackWithItsRecordedOrigin)
{
    // Downloaded here: the folder's files go behind the store's back, the record stays.
    setCloudFiles({{u"lib/main.dart"_s, u"m"_s}, {u"README.md"_s, u"r"_s}});
    awaitTask(store.load());
    QFile::remove(root + u"/lib/main.dart"_s);
    QFile::remove(root + u"/README.md"_s);
    // Drops the download from the record, so that the upload counted below belongs to the reload.
    standIn().clearRequests();
    // No backup is asked for, yet one upload follows: writing memory back to an empty folder
    // brings its own backup, as the status says.
    awaitTask(store.reloadFromLocal(false));
    EXPECT_EQ(pathsOf(store.files()), (QStringList{u"README.md"_s, u"lib/main.dart"_s}));
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), "m");
    EXPECT_EQ(recordedOrigin(), u"cloud_import"_s);
    EXPECT_EQ(count(kUpload), 1);
    EXPECT_EQ(store.status(), u"2 files · local + cloud backup"_s);

    // Made here: the same, and the record keeps saying so.
    QDir(projects).removeRecursively();
    // The service has to be emptied before the new store opens, otherwise its files would be
    // downloaded and the origin would be cloud_import again.
    setCloudFiles({});
    FilesStore made(u"p1"_s, APIClient::shared());
    openEmptyProject(made);
    EXPECT_TRUE(awaitTask(made.createFile(u"lib/main.dart"_s, u"mine"_s)));
    // Again only the project's file goes; the record with its mac_created origin stays on disk.
    QFile::remove(root + u"/lib/main.dart"_s);
    awaitTask(made.reloadFromLocal(false));
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), "mine");
    EXPECT_EQ(recordedOrigin(), u"mac_created"_s);
    EXPECT_EQ(made.status(), u"1 files · local + cloud backup"_s);
}

TEST_F(FilesStoreLoad, HealingTurnsABlockingFileBackIntoAFolder)
{
    openEmptyProject(store);
    // A file and a folder cannot share one name, so Info.plist cannot be written until this file
    // is out of the way.
    putFile(root, u"ios"_s, "a plain file where the folder belongs");
    // Memory holds both the empty marker ios and a file below it, which shows that ios has to be a
    // folder.
    store.setFiles({{u"ios"_s, QString()}, {u"ios/Runner/Info.plist"_s, u"<plist/>"_s}});
    // The result is the number of markers healed, not the number of files written.
    EXPECT_EQ(awaitTask(store.healDirectoryMarkers()), 1);

    EXPECT_TRUE(isFolderAt(root, u"ios"_s));
    EXPECT_EQ(fileContent(root, u"ios/Runner/Info.plist"_s), "<plist/>");
    EXPECT_EQ(pathsOf(store.files()), QStringList{u"ios/Runner/Info.plist"_s});
    // With the marker gone, ios appears once at the top of the tree, as the folder holding Runner.
    EXPECT_EQ(store.tree().size(), 1);
    // The file in the folder's way is moved aside, named, never deleted.
    const QStringList backups = QDir(root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(fileContent(root + u"/.qel/backup/"_s + backups.first(), u"ios"_s),
              "a plain file where the folder belongs");
    EXPECT_EQ(store.status(),
              u"Healed 1 folder marker(s) — ios/ is a directory again · kept the text on disk of ios in "
              u".qel/backup/"_s
                  + backups.first());
    EXPECT_EQ(count(kUpload), 1);

    // No marker is left, so the second heal returns 0, though its status still says that the disk
    // was written again.
    EXPECT_EQ(awaitTask(store.healDirectoryMarkers()), 0);
    EXPECT_EQ(store.status(), u"Folder markers checked — disk rematerialized"_s);
    EXPECT_EQ(count(kUpload), 1) << "the list the service holds already is not sent again";
}

// A heal moves a file aside only where a folder must stand, for files memory holds below it; a
// file named like a folder is left where nothing needs that folder.
TEST_F(FilesStoreLoad, HealingLeavesAFileNamedLikeAFolderWhereNoFolderIsNeeded)
{
    openEmptyProject(store);
    putFile(root, u"test"_s, "a root file named test");
    // Nothing in memory lies below test/, and the entry has a text of its own, so it is a file and
    // not a marker like ios above.
    store.setFiles({{u"lib/main.dart"_s, u"main"_s}, {u"test"_s, u"a root file named test"_s}});
    EXPECT_EQ(awaitTask(store.healDirectoryMarkers()), 0);
    EXPECT_EQ(fileContent(root, u"test"_s), "a root file named test");
    EXPECT_EQ(pathsOf(store.files()), (QStringList{u"lib/main.dart"_s, u"test"_s}));
    // Also holds where the backup folder was never created.
    EXPECT_TRUE(QDir(root + u"/.qel/backup"_s).isEmpty());
    // Healing nothing does not mean sending nothing: the service has not received this list yet,
    // so one upload follows.
    ASSERT_EQ(count(kUpload), 1);
    EXPECT_EQ(sentPaths(requestsOf(kUpload).constFirst()), (QStringList{u"lib/main.dart"_s, u"test"_s}));
}

TEST_F(FilesStoreLoad, BeforeABuildMemoryIsWrittenOnlyOnceTheWorkspaceIsOpen)
{
    // Not yet open: the first checkout is downloaded, whatever memory holds.
    setCloudFiles({{u"lib/main.dart"_s, u"cloud"_s}});
    // A text in memory before the project was ever opened; the status below counts one file, so
    // the draft is not part of the result.
    store.setFiles({{u"draft.ts"_s, u"d"_s}});
    awaitTask(store.ensureLocalReady());
    EXPECT_EQ(count(kDownload), 1);
    EXPECT_EQ(store.status(), u"1 files · downloaded once (first checkout before build) → "_s + localLabel);

    // Open, no checkout (the download failed): memory is not the project, so it is downloaded
    // before the build, and nothing of it is sent.
    QDir(projects).removeRecursively();
    standIn().clearRequests();
    FilesStore opened(u"p1"_s, APIClient::shared());
    // This failure meets only the load. The next download is answered from the list set at the top
    // of the test.
    standIn().enqueue(kDownload, ScriptedReply::raw(503, R"({"error":"Service down"})"));
    awaitTask(opened.load());
    opened.setFiles({{u"lib/main.dart"_s, u"mine"_s}, {u"pubspec.yaml"_s, u"p"_s}});
    awaitTask(opened.ensureLocalReady());
    // The failed download and the one made before the build.
    EXPECT_EQ(count(kDownload), 2);
    EXPECT_EQ(count(kUpload), 0);
    // The download replaces memory instead of merging with it: "mine" gives way to "cloud", and
    // pubspec.yaml is gone.
    EXPECT_EQ(opened.files(), (QList<WorkspaceFileItem>{{u"lib/main.dart"_s, u"cloud"_s}}));
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), "cloud");
    EXPECT_EQ(recordedOrigin(), u"cloud_import"_s);
    EXPECT_EQ(opened.status(), u"1 files · downloaded once (first checkout before build) → "_s + localLabel);

    // With a checkout, memory is written over it and nothing is sent.
    opened.setFiles({{u"lib/main.dart"_s, u"edited"_s}, {u"pubspec.yaml"_s, u"p"_s}});
    awaitTask(opened.ensureLocalReady());
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), "edited");
    EXPECT_EQ(opened.status(), u"2 files · local "_s + localLabel);
    // Still the two downloads counted above, so preparing the build over an existing checkout sent
    // no request of any kind.
    EXPECT_EQ(standIn().requests().size(), 2);
}
