// The three copies of a project (the service's list, the store, the working copy) kept in step
// against a hostile world: failing and cut replies, big projects, edits racing the loads.
#include "WorkspaceServiceTest.h"

#include "service/APIClient.h"
#include "service/APIClientTesting.h"
#include "support/TestCases.h"
#include "support/WithoutReadAll.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ServiceFilesQueue.h"
#include "workspace/files/WorkingCopy.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::ScriptedReply;
using standin::StoredFile;

namespace {

// Shared ground for the suites below. A test sets the service's copy with setCloudFiles(), lets a
// store load it, and then compares each copy by itself: expectCloud() for the service,
// fileContent() for the disk, files() and tree() for memory. A check on one copy says nothing
// about the other two.
class ThreeCopies : public WorkspaceServiceTest
{
protected:
    // The service's copy, compared file by file with what it should hold.
    void expectCloud(const QList<StoredFile> &expected)
    {
        QList<StoredFile> held = cloudFiles();
        QList<StoredFile> wanted = expected;
        // Both lists are sorted because withFile() moves a replaced file to the end and the store
        // may send files in another order. Only paths and texts count here, not the order.
        const auto byPath = [](const StoredFile &a, const StoredFile &b) { return a.path < b.path; };
        std::sort(held.begin(), held.end(), byPath);
        std::sort(wanted.begin(), wanted.end(), byPath);
        // The loop indexes both lists with one counter, so unequal sizes must stop it here. ASSERT
        // leaves only this helper: the calling test runs on, marked as failed.
        ASSERT_EQ(held.size(), wanted.size());
        for (qsizetype i = 0; i < held.size(); ++i) {
            EXPECT_EQ(held.at(i).path, wanted.at(i).path);
            // The texts are compared inside EXPECT_TRUE so that a failure prints the path.
            // EXPECT_EQ would print both texts, and some cases hold several hundred thousand
            // characters.
            EXPECT_TRUE(held.at(i).content == wanted.at(i).content) << held.at(i).path.toStdString();
        }
    }

    static bool lists(const QList<WorkspaceFileItem> &files, const QString &path)
    {
        return indexOfPath(files, path) >= 0;
    }

    // Works on its own copy of the list and keeps paths unique: a file already at that path is
    // removed before the new one is appended. withFile(project, {README.md, ...}) therefore still
    // has three files, while a new path makes four.
    static QList<StoredFile> withFile(QList<StoredFile> files, const StoredFile &file)
    {
        files.removeIf([&file](const StoredFile &held) { return held.path == file.path; });
        files.append(file);
        return files;
    }

    // Walks the tree depth first and returns file paths only. A folder counts through the files in
    // it, so an empty folder adds nothing and the size can be compared directly with files().
    QStringList treePaths(const QList<FileNode> &nodes)
    {
        QStringList paths;
        for (const FileNode &node : nodes) {
            if (node.isFolder)
                paths += treePaths(node.children);
            else
                paths.append(node.path);
        }
        return paths;
    }

    // The baseline of three files. Statuses such as "Cloud backup · 3 files" and the sizes 3 and 4
    // expected below are counted from it, so a file added here means changing those numbers too.
    const QList<StoredFile> project{
        {u"pubspec.yaml"_s, u"name: app"_s}, {u"lib/main.dart"_s, u"void main() {}"_s}, {u"README.md"_s, u"# App"_s}};
};

struct SurvivingFileCase {
    const char *name;
    QString path;
    QString content;
};

class FilesThatSurvive : public ThreeCopies, public ::testing::WithParamInterface<SurvivingFileCase>
{
};

} // namespace

// Takes one file through a first load, a re-read of the disk with a backup, and a reopen followed
// by an edit of another file. The backups send the project's whole list, so a file dropped at any
// of these steps would vanish from the service too, which the expectCloud() calls would show.
TEST_P(FilesThatSurvive, ReloadAndReopenAndEveryBackupKeepIt)
{
    const SurvivingFileCase &c = GetParam();
    const StoredFile file{c.path, c.content};
    setCloudFiles(withFile(project, file));
    auto store = openStore();
    ASSERT_TRUE(store->isComplete());
    EXPECT_TRUE(lists(store->files(), c.path));

    awaitTask(store->reloadFromLocal(true));
    EXPECT_TRUE(lists(store->files(), c.path));
    EXPECT_TRUE(treePaths(store->tree()).contains(c.path));
    expectCloud(withFile(project, file));

    // The first store has to be gone before the second opens, so that the listing cannot come from
    // its memory.
    store.reset();
    auto reopened = openStore();
    EXPECT_TRUE(lists(reopened->files(), c.path));
    // The edit goes to a different file on purpose: it causes a backup in which the case's own
    // file is merely carried along, and that is where a filtered file would get lost.
    reopened->setSelectedPath(u"lib/main.dart"_s);
    reopened->updateSelected(u"void main() { run(); }"_s);
    ASSERT_TRUE(waitUntil([&reopened] { return !reopened->isDirty(); }));
    expectCloud(withFile(withFile(project, file), {u"lib/main.dart"_s, u"void main() { run(); }"_s}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, FilesThatSurvive,
    ::testing::Values(SurvivingFileCase{"DotEnv", u".env"_s, u"API_URL=https://example.com"_s},
                      SurvivingFileCase{"GitIgnore", u".gitignore"_s, u"build/\n"_s},
                      SurvivingFileCase{"License", u"LICENSE"_s, u"MIT License"_s},
                      SurvivingFileCase{"PlainText", u"docs/notes.txt"_s, u"notes"_s},
                      SurvivingFileCase{"FolderMarker", u"assets/icons/.gitkeep"_s, QString()},
                      SurvivingFileCase{"HiddenFolder", u".github/workflows/ci.yml"_s, u"on: push"_s},
                      SurvivingFileCase{"PodsFolderOfSources", u"lib/pods/pod_list.dart"_s, u"class Pods {}"_s},
                      SurvivingFileCase{"UpperCasePods", u"lib/PODS/x.dart"_s, u"class X {}"_s},
                      SurvivingFileCase{"BuildFolderOfSources", u"src/build/config.ts"_s, u"export {}"_s},
                      SurvivingFileCase{"LargeLockFile", u"package-lock.json"_s,
                                        u"{\"x\":\""_s + QString(600000, u'a') + u"\"}"_s},
                      SurvivingFileCase{"LongText", u"data/words.txt"_s, QString(450000, u'w')},
                      // A file is a file whatever its name.
                      SurvivingFileCase{"RootFileNamedTest", u"test"_s, u"a test"_s},
                      SurvivingFileCase{"RootFileNamedAssets", u"assets"_s, u"assets list"_s}),
    CaseName());

TEST_F(ThreeCopies, AFileCreatedHereSurvivesAReload)
{
    setCloudFiles(project);
    auto store = openStore();
    EXPECT_TRUE(awaitTask(store->createFile(u"x.txt"_s, u"typed"_s)));
    // A folder has no entry of its own in the list. It is held as an empty .gitkeep inside it,
    // which is why the checks below look for assets/fonts/.gitkeep.
    EXPECT_TRUE(awaitTask(store->createFolder(u"assets/fonts"_s)));
    awaitTask(store->reloadFromLocal(false));
    // The whole item is compared, so the text must have survived the re-read as well as the path.
    EXPECT_TRUE(store->files().contains(WorkspaceFileItem(u"x.txt"_s, u"typed"_s)));
    EXPECT_TRUE(store->files().contains(WorkspaceFileItem(u"assets/fonts/.gitkeep"_s, QString())));
    awaitTask(store->save());
    expectCloud(withFile(withFile(project, {u"x.txt"_s, u"typed"_s}), {u"assets/fonts/.gitkeep"_s, QString()}));
}

// A file that cannot be read here (a pipe in its place, or its mode 000) is never written over,
// dropped or deleted at the service: a reload and a reopen keep it listed, every backup keeps the
// service's text of it, and the status names it as left as it is.
struct UnreadableShape {
    std::string name;
    bool byMode; // else a pipe
    // How a reload and a backup name it: a file is left as it is, a pipe in a file's place is left
    // out of the backup. A write leaves either as it is.
    QString said;
};

// The parameter picks the way in which a file becomes unreadable. makeUnreadable() and
// isLeftAsItWas() branch on the same flag and have to change together, or the second would check
// for a shape the first never made.
class UnreadableFile : public ThreeCopies, public ::testing::WithParamInterface<UnreadableShape>
{
protected:
    // Its ASSERTs end only this helper, so callers test HasFatalFailure() right after it.
    // Otherwise they would go on with a file that can still be read and prove nothing.
    void makeUnreadable(const QString &path)
    {
        const QByteArray local = QFile::encodeName(root + u'/' + path);
        if (GetParam().byMode) {
            ASSERT_EQ(::chmod(local.constData(), 0), 0);
            return;
        }
        // mkfifo() fails where something already has the name, so the regular file has to go
        // first.
        ASSERT_TRUE(QFile::remove(root + u'/' + path));
        ASSERT_EQ(::mkfifo(local.constData(), 0644), 0);
    }

    // Uses lstat() because it needs no right to read the file and never opens it: opening a pipe
    // that has no writer would block. A path that is gone gives false, and so does a regular file
    // put in the pipe's place or a mode other than 000.
    bool isLeftAsItWas(const QString &path)
    {
        struct stat info {
        };
        if (::lstat(QFile::encodeName(root + u'/' + path).constData(), &info) != 0)
            return false;
        return GetParam().byMode ? S_ISREG(info.st_mode) && (info.st_mode & 0777) == 0 : S_ISFIFO(info.st_mode);
    }
};

TEST_P(UnreadableFile, IsNeverDeletedAtTheServiceByAReloadAReopenOrAPull)
{
    // Mode 000 does not stop a process that may read every file, so where the helper cannot run
    // without that right the case ends here and counts as passed. The pipe needs no such
    // condition.
    if (GetParam().byMode && !WithoutReadAll::runsHere())
        return;
    const QString readme = u"README.md"_s;
    setCloudFiles(project);
    auto store = openStore();
    makeUnreadable(readme);
    if (HasFatalFailure())
        return;

    // The service must still hold "# App" after this backup. Leaving README.md out of the list
    // sent would delete it there, and sending it as empty would wipe its text.
    awaitTask(store->reloadFromLocal(true));
    EXPECT_TRUE(lists(store->files(), readme));
    expectCloud(project);
    EXPECT_TRUE(store->status().contains(GetParam().said)) << store->status().toStdString();

    store.reset();
    auto reopened = openStore();
    EXPECT_TRUE(lists(reopened->files(), readme));
    ASSERT_TRUE(awaitTask(reopened->backupToCloud())) << reopened->status().toStdString();
    expectCloud(project);
    EXPECT_TRUE(reopened->status().contains(GetParam().said)) << reopened->status().toStdString();

    // The service's new text of it does not go over it either.
    setCloudFiles(withFile(project, {readme, u"# Changed"_s}));
    // This time the service has a new text, so the load wants to write the file. The status is
    // compared with a fixed wording instead of the parameter's, because a write names both shapes
    // as left as they are, while a backup names the pipe as left out.
    awaitTask(reopened->load(true));
    EXPECT_TRUE(isLeftAsItWas(readme));
    EXPECT_TRUE(reopened->status().contains(u"left as it is: README.md"_s)) << reopened->status().toStdString();
    // Also holds if the backup folder was never made. An entry in it would mean that the
    // unreadable file had been moved aside to make room for the new text.
    EXPECT_TRUE(QDir(root + u"/.qel/backup"_s).isEmpty()) << "nothing moved";
}

// The text a write left off a file it could not read is owed to that file: where a tool moves the
// file away, the next save (of another file) puts it back, and the service holds what the disk
// holds.
TEST_P(UnreadableFile, TheTextLeftOffItIsPutBackWhereItWasMovedAway)
{
    if (GetParam().byMode && !WithoutReadAll::runsHere())
        return;
    const QString readme = u"README.md"_s;
    setCloudFiles(project);
    // Opens and closes a store only to get the working copy onto the disk. README.md must exist
    // there before it can be made unreadable, and no store may still hold its text.
    openStore().reset();
    makeUnreadable(readme);
    if (HasFatalFailure())
        return;
    auto reopened = openStore();
    // The mark is taken at the moment of the pull, so no edit comes after it and the service's
    // text is taken for each file. Memory then holds "# App" while the disk still has the
    // unreadable file, which is the state this test needs.
    awaitTask(reopened->pullKeepingEditsAfter(reopened->editMark()));
    ASSERT_TRUE(reopened->files().contains(WorkspaceFileItem(readme, u"# App"_s)));
    ASSERT_TRUE(isLeftAsItWas(readme));

    putFolder(root, u"moved"_s);
    // Renaming needs rights on the folders, not on the file, so it works for both shapes. It frees
    // the name README.md, and the text can be written there again.
    ASSERT_TRUE(QFile::rename(root + u'/' + readme, root + u"/moved/"_s + readme));
    reopened->setSelectedPath(u"lib/main.dart"_s);
    reopened->updateSelected(u"void main() { run(); }"_s);
    ASSERT_TRUE(waitUntil([&reopened] { return !reopened->isDirty(); })) << reopened->status().toStdString();
    EXPECT_EQ(fileContent(root, readme), "# App");
    EXPECT_TRUE(existsAt(root, u"moved/"_s + readme));
    // The list has README.md with its old text and no moved/README.md: the moved file still cannot
    // be read, so it has no text to send.
    expectCloud(withFile(project, {u"lib/main.dart"_s, u"void main() { run(); }"_s}));
}

INSTANTIATE_TEST_SUITE_P(Shapes, UnreadableFile,
                         ::testing::Values(UnreadableShape{"pipe", false, u"left out: README.md (unreadable)"_s},
                                           UnreadableShape{"mode_000", true, u"left as it is: README.md"_s}),
                         CaseName());

// The script runs before the store exists, so the very first download already meets the bad reply.
struct FailedFirstDownloadCase {
    const char *name;
    std::function<void(standin::StandInService &)> script;
};

class FailedFirstDownload : public ThreeCopies, public ::testing::WithParamInterface<FailedFirstDownloadCase>
{
};

TEST_P(FailedFirstDownload, UploadsNothingUntilRetryBringsTheFilesWithTheEditMerged)
{
    setCloudFiles(project);
    GetParam().script(standIn());
    // The store is built by hand so that the spy is connected before the first load. With an
    // autosave delay of 0 ms an edit tries its backup at once, so the blocked status is soon
    // reached.
    FilesStore store(u"p1"_s, APIClient::shared());
    store.setAutosaveDelay(0ms);
    QSignalSpy completeness(&store, &FilesStore::completenessChanged);
    awaitTask(store.load());
    EXPECT_FALSE(store.isComplete());
    EXPECT_TRUE(store.needsRetry());

    // What the user does meanwhile stays in memory: nothing goes to the service or marks a checkout.
    EXPECT_TRUE(awaitTask(store.createFile(u"notes/todo.md"_s, u"- ship it"_s)));
    // Edits a file whose download failed, so the store has never seen the service's text of it.
    // The merge after the retry must still prefer this edit.
    store.applyRemoteFile(u"lib/main.dart"_s, u"void main() { runApp(); }"_s);
    ASSERT_TRUE(waitUntil([&store] { return store.status().startsWith(u"Cloud backup blocked"_s); }));
    // Three more ways that could lead to an upload or a checkout, each awaited to its end. Only
    // after that does the upload count of 0 mean something.
    awaitTask(store.save());
    awaitTask(store.backupToCloud());
    awaitTask(store.ensureLocalReady());
    EXPECT_TRUE(store.needsRetry());
    EXPECT_EQ(count(kUpload), 0);
    EXPECT_EQ(cloudFiles(), project);
    EXPECT_FALSE(QFileInfo::exists(root + u"/.qel/checkout.json"_s));
    EXPECT_FALSE(existsAt(root, u"notes/todo.md"_s)) << "a folder holding only the edit would pass for the project";
    EXPECT_TRUE(store.isDirty());

    // Reopening finds no working copy that could stand for the project.
    standIn().clearScripts();
    // A second store for the same project reads what the first one left on the disk. Had the
    // failed load left a checkout record, this store would take a nearly empty folder for the
    // project.
    FilesStore other(u"p1"_s, APIClient::shared());
    EXPECT_FALSE(other.usingLocalCheckout());

    awaitTask(store.retry());
    EXPECT_TRUE(store.isComplete());
    EXPECT_FALSE(store.needsRetry());
    // The new note makes four files out of three. lib/main.dart is replaced, not added, and
    // carries the edit instead of the downloaded "void main() {}". Service, disk and memory are
    // each held against this list.
    const QList<StoredFile> merged = withFile(withFile(project, {u"notes/todo.md"_s, u"- ship it"_s}),
                                              {u"lib/main.dart"_s, u"void main() { runApp(); }"_s});
    expectCloud(merged);
    for (const StoredFile &file : merged)
        EXPECT_EQ(fileContent(root, file.path), file.content.toUtf8()) << file.path.toStdString();
    EXPECT_EQ(store.files().size(), 4);
    ASSERT_TRUE(waitUntil([&store] { return !store.isDirty(); }));
    EXPECT_GE(completeness.count(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FailedFirstDownload,
    ::testing::Values(
        FailedFirstDownloadCase{"ServiceDown",
                                [](standin::StandInService &s) {
                                    s.setOverride(kDownload, ScriptedReply::raw(503, R"({"error":"Service down"})"));
                                }},
        FailedFirstDownloadCase{
            "HtmlErrorPage",
            [](standin::StandInService &s) {
                s.setOverride(kDownload, ScriptedReply::raw(502, "<html><body><h1>502 Bad Gateway</h1></body></html>",
                                                            "text/html"));
            }},
        FailedFirstDownloadCase{"HtmlPageWithSuccess",
                                [](standin::StandInService &s) {
                                    // The status is 200, so the code alone does not make a
                                    // download good: the body has to be the expected JSON. Taken
                                    // as an empty project, this page would let the next backup
                                    // wipe the service's files.
                                    s.setOverride(kDownload,
                                                  ScriptedReply::raw(200, "<html>maintenance</html>", "text/html"));
                                }},
        FailedFirstDownloadCase{"CutJson",
                                [](standin::StandInService &s) {
                                    s.setOverride(kDownload,
                                                  ScriptedReply::raw(200, R"({"files":[{"path":"pubspec.yaml","con)"));
                                }},
        FailedFirstDownloadCase{"CutConnection",
                                [](standin::StandInService &s) {
                                    // Only the first 20 bytes arrive, which end inside the first
                                    // path: {"files":[{"path":"a
                                    s.setOverride(kDownload, ScriptedReply::cut(
                                                                 R"({"files":[{"path":"a.ts","content":"x"}]})", 20));
                                }},
        // What arrived parses as a whole (empty) list: only the declared length tells it was cut.
        FailedFirstDownloadCase{"CutAfterAWholeObject",
                                [](standin::StandInService &s) {
                                    // The first 12 bytes are exactly {"files":[]}, so a parser
                                    // finds no error in them. The spaces and the second literal
                                    // only make the declared length greater than what is sent.
                                    s.setOverride(kDownload, ScriptedReply::cut(R"({"files":[]}                    )"
                                                                                R"({"path":"a.ts","content":"x"})",
                                                                                12));
                                }}),
    CaseName());

struct HostileUploadReplyCase {
    const char *name;
    ScriptedReply reply;
    // No answer of the service's own (a gateway's page, a cut or dropped reply): the service may
    // still take that list, so the next backup is confirmed only once it cannot.
    bool mayStillBeTaken = false;
};

class HostileUploadReply : public ThreeCopies, public ::testing::WithParamInterface<HostileUploadReplyCase>
{
};

TEST_P(HostileUploadReply, IsAFailureThatStaysVisibleAndTheNextSaveSendsTheEdit)
{
    // How long a backup stays unconfirmed depends on the request timeouts, so they are cut to 3 s
    // before any request is made. The 15 s wait below is sized for that.
    const APIClientTesting::ScopedRequestTimeouts shortened({3s, 3s});
    setCloudFiles(project);
    auto store = openStore();
    store->setSelectedPath(u"lib/main.dart"_s);
    // Set after the load and before the edit, so that the backup caused by the edit is the one to
    // meet this reply.
    standIn().setOverride(kUpload, GetParam().reply);
    store->updateSelected(u"void main() { typed(); }"_s);

    ASSERT_TRUE(waitUntil([&store] { return store->status().startsWith(u"Cloud backup failed: "_s); }))
        << store->status().toStdString();
    EXPECT_TRUE(store->isDirty());
    // The disk has the edit although the service refused it. A failed backup leaves the two copies
    // apart, and isDirty() keeps saying so until a later one succeeds.
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), "void main() { typed(); }");
    expectCloud(project);

    standIn().clearScripts();
    awaitTask(store->save());
    // The service has answered this second backup, yet the first list could still land after it
    // and bring the old state back. The store therefore stays dirty until the earlier request can
    // no longer be taken, and then reports the plain success checked below.
    if (GetParam().mayStillBeTaken) {
        EXPECT_TRUE(store->status().startsWith(u"Cloud backup not confirmed · 3 files"_s))
            << store->status().toStdString();
        EXPECT_TRUE(store->isDirty());
        ASSERT_TRUE(waitUntil([&store] { return !store->isDirty(); }, 15s)) << store->status().toStdString();
    }
    EXPECT_EQ(store->status(), u"Cloud backup · 3 files"_s);
    EXPECT_FALSE(store->isDirty());
    expectCloud(withFile(project, {u"lib/main.dart"_s, u"void main() { typed(); }"_s}));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HostileUploadReply,
    ::testing::Values(
        HostileUploadReplyCase{"ServiceError", ScriptedReply::raw(500, R"({"error":"boom"})")},
        HostileUploadReplyCase{"HtmlErrorPage",
                               ScriptedReply::raw(502, "<html><h1>Bad Gateway</h1></html>", "text/html"), true},
        HostileUploadReplyCase{"HtmlPageWithSuccess", ScriptedReply::raw(200, "<html>maintenance</html>", "text/html")},
        HostileUploadReplyCase{"CutReply", ScriptedReply::cut(R"({"ok":true})", 4), true},
        HostileUploadReplyCase{"DroppedConnection", ScriptedReply::cut("{}", 0), true},
        HostileUploadReplyCase{"NotAnObject", ScriptedReply::raw(200, "[]")}),
    CaseName());

// Both cases end in the same state: the service holds the right files, but a request given up on
// could still change them, so they must be sent once more when its time has run out.
struct GivenUpOnCase {
    const char *name;
    // Leaves a request for the store's project given up on, which the service may still take.
    std::function<void(standin::StandInService &, FilesStore &)> giveUp;
    // The status names the files the backup sent meanwhile.
    QString files;
};

class GivenUpOn : public ThreeCopies, public ::testing::WithParamInterface<GivenUpOnCase>
{
};

// Seconds the status says are left before the files go again, in the order shown.
QList<int> secondsShown(const QStringList &statuses, const QString &files)
{
    // Group 1 is what stands between "not confirmed" and the dash, group 2 the seconds. "Cloud
    // backup not confirmed · 3 files — ... sending again in 4 s" gives " · 3 files" and 4. Where
    // no files are named group 1 is empty, which compares equal to the null QString of the second
    // case.
    static const QRegularExpression unconfirmed(u"^Cloud backup not confirmed(.*) — .* sending again in (\\d+) s$"_s);
    QList<int> seconds;
    for (const QString &status : statuses) {
        const QRegularExpressionMatch match = unconfirmed.match(status);
        if (!match.hasMatch())
            continue;
        // EXPECT is used because ASSERT returns without a value and would not compile in a
        // function that returns a list.
        EXPECT_EQ(match.captured(1), files) << status.toStdString();
        seconds.append(match.captured(2).toInt());
    }
    return seconds;
}

TEST_P(GivenUpOn, TheStatusCountsTheWaitDownUntilTheFilesGoAgain)
{
    // Short enough for a quick test, but long enough for the countdown to show at least two
    // different numbers, which the check on seconds.size() needs.
    const APIClientTesting::ScopedRequestTimeouts shortened({4s, 4s});
    setCloudFiles(project);
    auto store = openStore();
    store->setSelectedPath(u"lib/main.dart"_s);
    QStringList statuses;
    // Connected before the request is given up on, so the countdown is recorded from its first
    // status. Reading only the last status would miss the numbers in between.
    QObject::connect(store.get(), &FilesStore::statusChanged, store.get(),
                     [&statuses, &store] { statuses.append(store->status()); });

    GetParam().giveUp(standIn(), *store);
    ASSERT_TRUE(waitUntil([&store] { return store->status() == u"Cloud backup · 3 files"_s; }, 20s))
        << store->status().toStdString();

    const QList<int> seconds = secondsShown(statuses, GetParam().files);
    ASSERT_GE(seconds.size(), 2) << statuses.join(u'\n').toStdString();
    // Read backwards the seconds must be sorted, and no two neighbours may be equal; together that
    // means strictly falling. 4, 3, 2 passes, 4, 3, 3 fails on the repeat and 3, 4 fails on the
    // order.
    EXPECT_TRUE(std::is_sorted(seconds.crbegin(), seconds.crend())
                && std::adjacent_find(seconds.cbegin(), seconds.cend()) == seconds.cend())
        << statuses.join(u'\n').toStdString();
    EXPECT_FALSE(store->isDirty());
    expectCloud(withFile(project, {u"lib/main.dart"_s, u"void main() { typed(); }"_s}));
}

INSTANTIATE_TEST_SUITE_P(Requests, GivenUpOn,
                         ::testing::Values(
                             // A backup whose connection dropped, then a save the service answered.
                             GivenUpOnCase{"Backup",
                                           [](standin::StandInService &service, FilesStore &store) {
                                               service.setOverride(kUpload, ScriptedReply::cut("{}", 0));
                                               store.updateSelected(u"void main() { typed(); }"_s);
                                               ASSERT_TRUE(waitUntil([&store] {
                                                   return store.status().startsWith(u"Cloud backup failed: "_s);
                                               }));
                                               service.clearScripts();
                                               awaitTask(store.save());
                                           },
                                           u" · 3 files"_s},
                             // Another request in the project's turn (a revert, a repair) given up on after a backup.
                             GivenUpOnCase{"OtherRequest",
                                           [](standin::StandInService &, FilesStore &store) {
                                               store.updateSelected(u"void main() { typed(); }"_s);
                                               awaitTask(store.save());
                                               ASSERT_EQ(store.status(), u"Cloud backup · 3 files"_s);
                                               // Takes the project's turn as a revert or repair
                                               // would, after a backup that was already confirmed.
                                               // Noting it as unanswered for the total timeout puts
                                               // that backup in doubt again, with no new edit made.
                                               const std::optional<ServiceFilesQueue::Turn> turn =
                                                   awaitTask(ServiceFilesQueue::take(store.serviceQueue()));
                                               ASSERT_TRUE(turn);
                                               turn->noteUnanswered(APIClient::requestTimeouts().total);
                                           },
                                           QString()}),
                         CaseName());

// The count is 1497 small files, 3 large ones and pubspec.yaml, 1501 in all. List, tree and status
// must all give that number, so a file dropped for its size or by a limit on the count shows up.
TEST_F(ThreeCopies, ABigProjectReopensWithEveryFileListedAndBacksUpWhole)
{
    QList<StoredFile> big;
    for (int i = 0; i < 1497; ++i)
        big.append({u"lib/src/feature_%1.dart"_s.arg(i, 4, 10, QChar(u'0')), u"class F%1 {}"_s.arg(i)});
    // ASCII only, so characters and bytes agree: the text is 100003 bytes over the limit for texts
    // held in memory. The three files that use it are therefore listed as onDisk items, without
    // their text.
    const QString large = u"// "_s + QString(WorkingCopy::maxHeldBytes + 100000, u'x');
    for (const QString &path : {u"assets/data/big_a.json"_s, u"assets/data/big_b.json"_s, u"package-lock.json"_s})
        big.append({path, large});
    big.append({u"pubspec.yaml"_s, u"name: big"_s});
    setCloudFiles(big);

    // The first store downloads the project and writes it to disk. The second one is the subject
    // of the test, since it starts from that working copy.
    openStore().reset();
    auto store = openStore();
    EXPECT_TRUE(store->isComplete());
    EXPECT_EQ(store->files().size(), 1501);
    EXPECT_EQ(treePaths(store->tree()).size(), 1501);
    EXPECT_TRUE(store->files().contains(WorkspaceFileItem(u"pubspec.yaml"_s, u"name: big"_s)));
    EXPECT_TRUE(store->files().contains(WorkspaceFileItem::onDisk(u"package-lock.json"_s)));

    // The file too large to hold opens on demand.
    store->setSelectedPath(u"assets/data/big_a.json"_s);
    // Selecting only starts the read of a file that is not held, so its text arrives later and has
    // to be waited for.
    ASSERT_TRUE(waitUntil([&store] { return !store->selectedContent().isEmpty(); }));
    EXPECT_EQ(store->selectedContent(), large);

    // Edits a small file, so the backup must fetch the three large texts from the disk by itself.
    // Sending the items as memory holds them would empty those files at the service.
    store->setSelectedPath(u"pubspec.yaml"_s);
    store->updateSelected(u"name: bigger"_s);
    ASSERT_TRUE(waitUntil([&store] { return !store->isDirty(); }, kBigProjectBound));
    EXPECT_EQ(store->status(), u"Cloud backup · 1501 files"_s);
    expectCloud(withFile(big, {u"pubspec.yaml"_s, u"name: bigger"_s}));
}

TEST_F(ThreeCopies, AFileThatIsNotTextIsLeftOutAndNamedButTheBackupGoesOut)
{
    setCloudFiles(project);
    auto store = openStore();
    // The first byte, 0x89, cannot begin a UTF-8 character, so these bytes have no faithful form
    // as text. Sending a converted form would damage the picture at the service and, after a pull,
    // on the disk.
    putFile(root, u"assets/logo.png"_s, "\x89PNG\r\n\x1a\n\xff\xd8");
    awaitTask(store->reloadFromLocal(true));
    EXPECT_TRUE(treePaths(store->tree()).contains(u"assets/logo.png"_s));
    EXPECT_EQ(store->status(), u"Partial cloud backup · 3 files · left out: assets/logo.png (not text)"_s);
    EXPECT_EQ(store->notice().leftOut(), (QList<LeftOutFile>{{u"assets/logo.png"_s, LeftOutFile::Reason::NotText}}));
    expectCloud(project);

    store->setSelectedPath(u"assets/logo.png"_s);
    // Waits until the store has looked at the file and found that it is not text. The typing below
    // must then be refused altogether: nothing becomes dirty and the bytes on disk stay the same.
    ASSERT_TRUE(waitUntil([&store] { return store->status().contains(u"is not text"_s); }));
    store->updateSelected(u"typed over a picture"_s);
    EXPECT_FALSE(store->isDirty());
    EXPECT_EQ(fileContent(root, u"assets/logo.png"_s), QByteArray("\x89PNG\r\n\x1a\n\xff\xd8"));
}

TEST_F(ThreeCopies, AnEditDuringAReReadSurvivesInMemoryDiskAndService)
{
    setCloudFiles(project);
    auto store = openStore();
    putFile(root, u"README.md"_s, "# Changed by a tool");
    store->setSelectedPath(u"lib/main.dart"_s);

    // The task is kept and not awaited, so the edit falls between the start of the read and its
    // answer. The result must mix both sources: README.md from the disk, lib/main.dart from
    // memory.
    auto reload = store->reloadFromLocal(false);
    // The read is under way: its answer reaches the store only after this edit.
    store->updateSelected(u"typed while reading"_s);
    awaitTask(std::move(reload));

    EXPECT_EQ(store->selectedContent(), u"typed while reading"_s);
    EXPECT_TRUE(store->files().contains(WorkspaceFileItem(u"README.md"_s, u"# Changed by a tool"_s)));
    ASSERT_TRUE(waitUntil([&store] { return !store->isDirty(); }));
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), "typed while reading");
    expectCloud(withFile(withFile(project, {u"lib/main.dart"_s, u"typed while reading"_s}),
                         {u"README.md"_s, u"# Changed by a tool"_s}));
}

TEST_F(ThreeCopies, AFileDeletedDuringADownloadStaysDeleted)
{
    setCloudFiles(project);
    auto store = openStore();
    // The held reply lists x.ts, which the store does not have yet, and lacks new.ts. Taking it as
    // it stands would bring back the deleted file and drop the created one.
    holdNext(kDownload,
             ScriptedReply::json(
                 200, {{u"files"_s, QJsonArray{QJsonObject{{u"path"_s, u"README.md"_s}, {u"content"_s, u"# App"_s}},
                                               QJsonObject{{u"path"_s, u"x.ts"_s}, {u"content"_s, u"x"_s}}}}}));
    auto pull = store->load(true);
    // The request must already have reached the service, otherwise the delete and the create would
    // come before the download and not during it.
    waitForHeldReply();
    // Memory takes both at once; their backups wait for the download on its way.
    QCoro::Task<> deleting = store->deletePath(u"x.ts"_s, false);
    QCoro::Task<bool> creating = store->createFile(u"new.ts"_s, u"n"_s);
    // Has to come before the awaits: the pull waits for this reply and the two backups wait for
    // the pull, so awaiting them first would never end.
    standIn().releaseHeld();
    awaitTask(std::move(pull));
    awaitTask(std::move(deleting));
    EXPECT_TRUE(awaitTask(std::move(creating)));
    EXPECT_FALSE(lists(store->files(), u"x.ts"_s));
    EXPECT_TRUE(lists(store->files(), u"new.ts"_s));
    EXPECT_TRUE(lists(store->files(), u"README.md"_s));
}

struct HostilePathCase {
    const char *name;
    QString path;
    QString memoryPath; // "" when refused
};

class HostileCloudPath : public ThreeCopies, public ::testing::WithParamInterface<HostilePathCase>
{
};

TEST_P(HostileCloudPath, IsOneCleanFileOrNoneInTreeDiskAndUpload)
{
    const HostilePathCase &c = GetParam();
    setCloudFiles(withFile(project, {c.path, u"hostile"_s}));
    auto store = openStore();

    const bool kept = !c.memoryPath.isEmpty();
    // Serves both outcomes. For a refused path memoryPath is empty, and the line then checks that
    // no item with an empty path and this text got into the list.
    EXPECT_EQ(store->files().contains(WorkspaceFileItem(c.memoryPath, u"hostile"_s)), kept);
    EXPECT_EQ(store->files().size(), kept ? 4 : 3);
    EXPECT_EQ(treePaths(store->tree()).size(), kept ? 4 : 3);
    if (kept) {
        EXPECT_EQ(fileContent(root, c.memoryPath), "hostile");
    }
    // Nothing is written beside the working copy, in the home folder or in the record.
    for (const QString &path : filesBelow(projects))
        EXPECT_TRUE(path.startsWith(u"p1/"_s)) << path.toStdString();
    // Searches the working copy for the text itself, so a hostile file written under some other
    // name is found as well.
    for (const QString &path : filesBelow(root)) {
        if (path != c.memoryPath) {
            EXPECT_NE(fileContent(root, path), "hostile") << path.toStdString();
        }
    }
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + u"/x.ts"_s));
    EXPECT_FALSE(QFileInfo::exists(u"/etc/x"_s));
    // The service gets the clean list back.
    expectCloud(kept ? withFile(project, {c.memoryPath, u"hostile"_s}) : project);
}

INSTANTIATE_TEST_SUITE_P(Paths, HostileCloudPath,
                         ::testing::Values(HostilePathCase{"DotSlash", u"./src/app.ts"_s, u"src/app.ts"_s},
                                           HostilePathCase{"DotSlashOfAHeldFile", u"./README.md"_s, QString()},
                                           HostilePathCase{"HomeFolder", u"~/x.ts"_s, QString()},
                                           HostilePathCase{"UserHome", u"~root/.ssh/authorized_keys"_s, QString()},
                                           HostilePathCase{"Parent", u"../x"_s, QString()},
                                           HostilePathCase{"Absolute", u"/etc/x"_s, QString()},
                                           HostilePathCase{"GitHook", u".git/hooks/x"_s, QString()},
                                           HostilePathCase{"GitInAnyCase", u".GIT/config"_s, QString()},
                                           HostilePathCase{"CheckoutRecord", u".qel/checkout.json"_s, QString()},
                                           HostilePathCase{"ParentThroughAFolder", u"lib/../../x"_s, QString()},
                                           HostilePathCase{"Backslash", u"..\\x"_s, QString()},
                                           HostilePathCase{"TooLong", QString(5000, u'n'), QString()},
                                           HostilePathCase{"TooDeep", u"d/"_s.repeated(300) + u"x.ts"_s, QString()},
                                           HostilePathCase{"SixtyThousandSegments", u"d/"_s.repeated(60000) + u"x.ts"_s,
                                                           QString()}),
                         CaseName());

TEST_F(ThreeCopies, ALinkToTheFolderItselfNeverLeadsIntoGitOrTheRecord)
{
    setCloudFiles(project);
    auto store = openStore();
    putFile(root, u".git/HEAD"_s, "ref: refs/heads/main");
    // Through this link lnself/.git/HEAD is the same file as .git/HEAD, though its first segment
    // looks harmless. A check on the spelling of the path is not enough; the link has to be taken
    // into account.
    putLink(root, root, u"lnself"_s);

    store->applyRemoteFile(u"lnself/.git/HEAD"_s, u"hijacked"_s);
    store->applyRemoteFile(u"lnself/.qel/checkout.json"_s, u"{}"_s);
    store->applyRemoteFile(u"lnself/.git/hooks/pre-commit"_s, u"rm -rf ~"_s);
    // Awaited so that the writes have been tried before the disk is examined. Without it the
    // checks could pass merely because nothing had happened yet.
    awaitTask(store->save());

    EXPECT_EQ(fileContent(root, u".git/HEAD"_s), "ref: refs/heads/main");
    EXPECT_FALSE(existsAt(root, u".git/hooks/pre-commit"_s));
    const QJsonObject record = QJsonDocument::fromJson(fileContent(root, u".qel/checkout.json"_s)).object();
    // Had the {} been written through the link, the record would have no origin and this would be
    // an empty string.
    EXPECT_EQ(record.value("origin"_L1).toString(), u"cloud_import"_s);
}
