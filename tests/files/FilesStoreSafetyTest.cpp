#include "WorkspaceServiceTest.h"

#include "service/APIClient.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/WorkingCopy.h"

#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::string_view_literals;
using standin::ScriptedReply;
using standin::StoredFile;

namespace {

const QString kLongName = QString(300, u'n') + u".ts"_s; // longer than a file name may be

class FilesStoreSafety : public WorkspaceServiceTest
{
protected:
    void failUploads() { standIn().setOverride(kUpload, ScriptedReply::raw(500, R"({"error":"boom"})")); }

    // Every status line the store shows from now on.
    void recordStatuses()
    {
        QObject::connect(&store, &FilesStore::statusChanged, &store, [this] { m_statuses.append(store.status()); });
    }
    const QStringList &statuses() const { return m_statuses; }

    FilesStore store{u"p1"_s, APIClient::shared()};

private:
    QStringList m_statuses;
};

} // namespace

TEST_F(FilesStoreSafety, AWorkingCopyOfAnySizeIsReadAndBackedUpWhole)
{
    for (int i = 0; i <= 400; ++i)
        putFile(root, u"lib/f%1.dart"_s.arg(i, 3, 10, QChar(u'0')));
    awaitTask(store.load());
    EXPECT_EQ(store.files().size(), 401);
    // The backup writes every file and makes each durable.
    awaitTask(store.reloadFromLocal(true), 3min);
    EXPECT_EQ(store.status(), u"Cloud backup · 401 files"_s);
    EXPECT_EQ(cloudFiles().size(), 401);
}

TEST_F(FilesStoreSafety, AFileTooLargeToHoldIsReadFromDiskForTheBackup)
{
    putFile(root, u"lib/main.dart"_s, "m");
    const QByteArray big(WorkingCopy::maxHeldBytes + 1, 'x');
    // After the file the editor opens first, so nothing asks for it to be held.
    putFile(root, u"static/big.json"_s, big);
    awaitTask(store.reloadFromLocal(true));
    EXPECT_TRUE(store.files().contains(WorkspaceFileItem::onDisk(u"static/big.json"_s)));
    EXPECT_EQ(store.status(), u"Cloud backup · 2 files"_s);
    EXPECT_EQ(cloudFiles(),
              (QList<StoredFile>{{u"lib/main.dart"_s, u"m"_s}, {u"static/big.json"_s, QString::fromLatin1(big)}}));
    EXPECT_EQ(QFileInfo(root + u"/static/big.json"_s).size(), WorkingCopy::maxHeldBytes + 1);
}

TEST_F(FilesStoreSafety, AListHoldingAFileNotHeldIsNeverSentAsItStands)
{
    const auto sent = awaitTask(
        store.mirror().pushToCloud(APIClient::shared(), {{u"a.ts"_s, u"a"_s}, WorkspaceFileItem::onDisk(u"big.ts"_s)}));
    EXPECT_FALSE(sent.succeeded);
    EXPECT_EQ(store.mirror().status(), u"Cloud backup skipped — big.ts is not held in memory"_s);
    EXPECT_EQ(count(kUpload), 0);
}

TEST_F(FilesStoreSafety, AFailedUploadStaysVisibleAndKeepsTheStoreDirty)
{
    openEmptyProject(store);
    store.setFiles({{u"a.ts"_s, u"a"_s}});
    store.setDirty(true);
    failUploads();
    awaitTask(store.backupToCloud());
    EXPECT_EQ(store.status(), u"Cloud backup failed: boom"_s);
    EXPECT_TRUE(store.isDirty());
    EXPECT_EQ(store.mirror().status(), u"Cloud backup failed: boom"_s);
    EXPECT_FALSE(fileContent(root, u".qel/checkout.json"_s).contains("lastBackupAt")) << "no backup time is recorded";

    standIn().clearScripts();
    awaitTask(store.backupToCloud());
    EXPECT_EQ(store.status(), u"Cloud backup · 1 files"_s);
    EXPECT_FALSE(store.isDirty());
}

TEST_F(FilesStoreSafety, FailedWritesAndUploadsReplaceTheSuccessText)
{
    openEmptyProject(store);
    // A local write that fails, then an upload that fails: both stay visible.
    store.setFiles({{kLongName, u"x"_s}, {u"a.ts"_s, u"a"_s}});
    awaitTask(store.backupToCloud());
    EXPECT_TRUE(store.status().startsWith(u"Local write failed: "_s)) << store.status().toStdString();
    failUploads();
    // Changed, so that the service has not got this list yet.
    store.setFiles({{kLongName, u"x"_s}, {u"a.ts"_s, u"b"_s}});
    awaitTask(store.backupToCloud());
    EXPECT_TRUE(store.status().startsWith(u"Local write failed: "_s));
    EXPECT_TRUE(store.status().endsWith(u" · Cloud backup failed: boom"_s)) << store.status().toStdString();

    // Before a build, with a checkout: no "<n> files · local …" after a failed write.
    awaitTask(store.ensureLocalReady());
    EXPECT_TRUE(store.status().startsWith(u"Local write failed: "_s)) << store.status().toStdString();

    // A heal whose upload failed does not report the heal as done.
    store.setFiles({{u"a.ts"_s, u"a"_s}});
    EXPECT_EQ(awaitTask(store.healDirectoryMarkers()), 0);
    EXPECT_EQ(store.status(), u"Cloud backup failed: boom"_s);
}

TEST_F(FilesStoreSafety, ADownloadWhoseCleanedListCannotBeSentSaysSo)
{
    setCloudFiles({{u"lib/main.dart"_s, u"m"_s}, {u"ios"_s, QString()}});
    failUploads();
    awaitTask(store.load());
    EXPECT_EQ(store.status(), u"Cloud backup failed: boom"_s);
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), "m");
}

TEST_F(FilesStoreSafety, OneMalformedRecordOfADownloadIsSkipped)
{
    standIn().enqueue(kDownload, ScriptedReply::raw(200, R"({"files":[{"path":"a.ts","content":"x"},7,"s",null,
        {"path":3},{"content":"y"},{"path":"b.ts"},{"path":"c.ts","content":5}]})"));
    awaitTask(store.load());
    EXPECT_EQ(store.files(),
              (QList<WorkspaceFileItem>{{u"a.ts"_s, u"x"_s}, {u"b.ts"_s, QString()}, {u"c.ts"_s, QString()}}));
    EXPECT_EQ(store.status(), u"3 files · downloaded once (first checkout) → "_s + localLabel);
    EXPECT_EQ(count(kUpload), 0);
}

// A large project arrives whole, in order, byte for byte; of two records of one file the one under
// the clean path wins, else the first; the cleaned list is what the service keeps.
TEST_F(FilesStoreSafety, ALargeDownloadKeepsEveryFileAndTheRightTwin)
{
    QList<StoredFile> sent;
    for (int i = 0; i < 1500; ++i)
        sent.append({u"lib/f%1/file_%2.dart"_s.arg(i / 100).arg(i, 4, 10, QChar(u'0')),
                     u"// fichier n\u00b0 %1 \u2014 \U0001F600\r\nvoid main() {}\r\n"_s.arg(i)});
    sent.append({u"./lib/twin_a.dart"_s, u"raw"_s});
    sent.append({u"lib/twin_a.dart"_s, u"clean"_s});
    sent.append({u"lib/twin_b.dart"_s, u"first"_s});
    sent.append({u"lib/twin_b.dart"_s, u"second"_s});
    setCloudFiles(sent);

    awaitTask(store.load(), 3min);

    QList<WorkspaceFileItem> expected;
    for (qsizetype i = 0; i < 1500; ++i)
        expected.append({sent.at(i).path, sent.at(i).content});
    expected.append({u"lib/twin_a.dart"_s, u"clean"_s});
    expected.append({u"lib/twin_b.dart"_s, u"first"_s});
    sortByPath(expected);
    EXPECT_EQ(store.files(), expected);
    for (const WorkspaceFileItem &file : expected)
        ASSERT_EQ(fileContent(root, file.path()), file.content().toUtf8()) << file.path().toStdString();
    const auto serviceCopy = [this] {
        QList<WorkspaceFileItem> held;
        for (const StoredFile &file : cloudFiles())
            held.append({file.path, file.content});
        sortByPath(held);
        return held;
    };
    EXPECT_TRUE(waitUntil([&] { return serviceCopy() == expected; }, 1min));
}

// Texts a JSON body must escape, and texts beyond ASCII, go from the working copy to the service
// and back into an empty working copy unchanged, byte for byte.
TEST_F(FilesStoreSafety, TextsThatNeedEscapingRoundTripThroughTheServiceByteForByte)
{
    const QList<std::pair<QString, QByteArray>> onDisk{
        {u"lib/quotes.dart"_s, R"(print("a \"b\" \\ c"); // '\n' \u0041)"},
        {u"lib/controls.txt"_s, QByteArrayView("nul\0 bell\a esc\x1b del\x7f tab\t cr\r ff\f bs\b"sv).toByteArray()},
        {u"lib/separators.js"_s, "line\xE2\x80\xA8para\xE2\x80\xA9"
                                 "end"},
        {u"lib/\u00e9t\u00e9/\u4e16\u754c.dart"_s,
         "// \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80\r\n"},
        {u"lib/it's \"quoted\".ts"_s, "export {};\n"},
        {u"lib/empty.ts"_s, QByteArray()},
        {u"lib/marked.json"_s, "\xEF\xBB\xBF{}"},
    };
    for (const auto &[path, bytes] : onDisk)
        putFile(root, path, bytes);

    awaitTask(store.reloadFromLocal(true), 1min);
    ASSERT_EQ(store.status(), u"Cloud backup · %1 files"_s.arg(onDisk.size()));
    QHash<QString, QByteArray> atService;
    for (const StoredFile &file : cloudFiles())
        atService.insert(file.path, file.content.toUtf8());
    ASSERT_EQ(atService.size(), onDisk.size());
    for (const auto &[path, bytes] : onDisk)
        EXPECT_EQ(atService.value(path), bytes) << path.toStdString();

    QDir(root).removeRecursively();
    FilesStore reopened(u"p1"_s, APIClient::shared());
    awaitTask(reopened.load(), 1min);
    ASSERT_EQ(reopened.files().size(), onDisk.size()) << reopened.status().toStdString();
    for (const auto &[path, bytes] : onDisk)
        EXPECT_EQ(fileContent(root, path), bytes) << path.toStdString();
}

TEST_F(FilesStoreSafety, ADownloadWritesNothingOutsideTheWorkingCopy)
{
    const QTemporaryDir outside;
    putFolder(root, QString());
    putLink(outside.path(), root, u"web"_s);
    setCloudFiles({{u"../escape.txt"_s, u"e"_s},
                   {u"lib/../../escape.txt"_s, u"e"_s},
                   {u"/tmp/escape.txt"_s, u"e"_s},
                   {u".git/hooks/pre-commit.js"_s, u"e"_s},
                   {u"web/escape.js"_s, u"through a link"_s},
                   {u"ok.ts"_s, u"fine"_s}});
    awaitTask(store.load(true));

    EXPECT_TRUE(filesBelow(outside.path()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(projects + u"/escape.txt"_s));
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + u"/escape.txt"_s));
    EXPECT_FALSE(QFileInfo::exists(u"/tmp/escape.txt"_s));
    // Nothing goes where the link leads: its text is kept in a backup folder, named, and leaves
    // memory, since the link stands there.
    const QStringList backups = QDir(root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(backups.size(), 1);
    const QString kept = u".qel/backup/"_s + backups.first() + u"/web/escape.js"_s;
    EXPECT_EQ(filesBelow(root), (QStringList{kept, u".qel/checkout.json"_s, u".qel/notice.json"_s, u"ok.ts"_s}));
    EXPECT_EQ(fileContent(root, kept), "through a link");
    EXPECT_TRUE(store.status().contains(u"web/escape.js in .qel/backup/"_s + backups.first()))
        << store.status().toStdString();
    EXPECT_EQ(pathsOf(store.files()), (QStringList{u"ok.ts"_s}));
    // The refused paths are dropped from the service's copy as well.
    ASSERT_EQ(count(kUpload), 1);
    EXPECT_EQ(sentPaths(requestsOf(kUpload).constFirst()), (QStringList{u"ok.ts"_s}));
}

TEST_F(FilesStoreSafety, TheProjectIdIsSentPercentEncoded)
{
    const QString id = u"p 1&x=y#z/ü"_s;
    addProject(id);
    setCloudFiles({{u"a.ts"_s, u"a"_s}}, id);
    FilesStore odd(id, APIClient::shared());
    awaitTask(odd.load());

    const auto downloads = requestsOf(kDownload);
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_EQ(downloads.constFirst().query.queryItemValue(u"projectId"_s, QUrl::FullyDecoded), id);
    EXPECT_TRUE(downloads.constFirst().target.contains("p%201%26x%3Dy%23z%2F%C3%BC"));
    // Such an id names no folder: nothing is written, and the status says why.
    EXPECT_EQ(odd.status(), u"Download failed: "_s + WorkingCopy::unavailableText());
    EXPECT_FALSE(QFileInfo::exists(projects));
}

TEST_F(FilesStoreSafety, ALoadSupersededWhileItsDownloadIsHeldTouchesNothing)
{
    // Two first checkouts: the first one's reply is held until the second has finished.
    holdNext(kDownload, ScriptedReply::json(200, {{u"files"_s, QJsonArray{QJsonObject{{u"path"_s, u"stale.ts"_s}}}}}));
    QSignalSpy disconnected(&standIn(), &standin::StandInService::clientDisconnected);
    recordStatuses();
    auto first = store.load();
    waitForHeldReply();

    setCloudFiles({{u"fresh.ts"_s, u"f"_s}});
    awaitTask(store.load());
    EXPECT_EQ(standIn().releaseHeld(), 1);
    awaitTask(std::move(first));

    EXPECT_EQ(pathsOf(store.files()), QStringList{u"fresh.ts"_s});
    // The cancelled download shows no error of its own, not even for a moment.
    EXPECT_EQ(statuses(), QStringList{u"1 files · downloaded once (first checkout) → "_s + localLabel});
    EXPECT_EQ(filesBelow(root), (QStringList{u".qel/checkout.json"_s, u"fresh.ts"_s}));
    EXPECT_EQ(store.selectedPath(), u"fresh.ts"_s);
    EXPECT_FALSE(store.isDirty());
    EXPECT_EQ(count(kDownload), 2);
    EXPECT_EQ(count(kUpload), 0);
    // The stale download was cancelled, not merely ignored.
    EXPECT_EQ(disconnected.count(), 1);
}

TEST_F(FilesStoreSafety, AReloadSupersedesAForcedPullInFlight)
{
    putFile(root, u"lib/main.dart"_s, "local");
    holdNext(kDownload, ScriptedReply::json(200, {{u"files"_s, QJsonArray{QJsonObject{{u"path"_s, u"cloud.ts"_s}}}}}));
    auto pull = store.load(true);
    waitForHeldReply();
    recordStatuses();
    awaitTask(store.reloadFromLocal(false));
    standIn().releaseHeld();
    awaitTask(std::move(pull));

    EXPECT_EQ(pathsOf(store.files()), QStringList{u"lib/main.dart"_s});
    EXPECT_EQ(statuses(), QStringList{u"1 files · local "_s + localLabel});
    EXPECT_FALSE(existsAt(root, u"cloud.ts"_s));
    EXPECT_EQ(count(kUpload), 0);
}

TEST_F(FilesStoreSafety, AReloadSupersededBeforeItsReadReturnsNeitherPublishesNorUploads)
{
    putFile(root, u"lib/main.dart"_s, "m");
    auto first = store.reloadFromLocal(true);
    awaitTask(store.reloadFromLocal(false));
    awaitTask(std::move(first));
    EXPECT_EQ(store.status(), u"1 files · local "_s + localLabel);
    EXPECT_EQ(count(kUpload), 0);
}

TEST_F(FilesStoreSafety, ClosingTheStoreMidRequestTouchesNothing)
{
    // During a download: the store goes, the held reply is released afterwards.
    auto closing = std::make_unique<FilesStore>(u"p1"_s, APIClient::shared());
    setCloudFiles({{u"a.ts"_s, u"a"_s}});
    holdNext(kDownload, ScriptedReply::json(200, {{u"files"_s, QJsonArray{QJsonObject{{u"path"_s, u"a.ts"_s}}}}}));
    auto load = closing->load();
    waitForHeldReply();
    // Closing cancels the download; a reply that ends at once must not reach the store either.
    bool touched = false;
    QObject::connect(closing.get(), &FilesStore::statusChanged, &standIn(), [&touched] { touched = true; });
    closing.reset();
    EXPECT_FALSE(touched);
    standIn().releaseHeld();
    awaitTask(std::move(load));
    EXPECT_FALSE(QFileInfo::exists(root));

    // During an upload: the service still gets the list, nothing else is touched.
    closing = std::make_unique<FilesStore>(u"p1"_s, APIClient::shared());
    openEmptyProject(*closing);
    closing->setFiles({{u"a.ts"_s, u"a"_s}});
    holdNext(kUpload);
    auto backup = closing->backupToCloud();
    waitForHeldReply();
    closing.reset();
    standIn().releaseHeld();
    awaitTask(std::move(backup));
    EXPECT_EQ(count(kUpload), 1);
    EXPECT_FALSE(fileContent(root, u".qel/checkout.json"_s).contains("lastBackupAt"));

    // During the disk write that comes before the upload: no upload follows.
    closing = std::make_unique<FilesStore>(u"p1"_s, APIClient::shared());
    openEmptyProject(*closing);
    closing->setFiles({{u"b.ts"_s, u"b"_s}});
    auto early = closing->backupToCloud();
    closing.reset();
    awaitTask(std::move(early));
    EXPECT_EQ(count(kUpload), 0);
    EXPECT_EQ(fileContent(root, u"b.ts"_s), "b");
}
