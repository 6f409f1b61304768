/*
 * Exercises a FilesStore as the editor uses it: edits, saves, imports, creating and deleting
 * files, and typed texts that collide with what a tool does on disk. An edit takes two roads, a
 * write to the working copy that is queued at once and an upload of the whole list after the
 * autosave delay, and the store stays dirty until an upload with the latest text has succeeded.
 * The tests fill memory alone with hold, call drainDisk before they read the disk, and wait for
 * isDirty to clear before they read the service. Some set a delay of an hour to keep the autosave
 * out of the way.
 */
#include "FilesStoreEditingTest.h"
#include "service/APIClient.h"
#include "support/TestCases.h"
#include "workspace/files/ServiceFilesQueue.h"
#include "workspace/files/UploadHold.h"
#include "workspace/files/WorkingCopyTesting.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <utility>

#include <sys/stat.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::ScriptedReply;

namespace {

// Sorted by path, as the store lists files. Tests compare the whole list with it to show that
// nothing changed, and its two files are the "2 files" in the statuses.
const QList<WorkspaceFileItem> kProject{{u"lib/main.dart"_s, u"void main() {}"_s}, {u"pubspec.yaml"_s, u"name: app"_s}};

} // namespace

TEST_F(FilesStoreEditing, SaveWritesTheCopyMarksANewCheckoutAndBacksUp)
{
    hold(kProject, u"lib/main.dart"_s);
    // Set by hand because hold leaves the store clean; otherwise the check that the save clears
    // the mark would prove nothing.
    store.setDirty(true);
    awaitTask(store.save());

    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), "void main() {}");
    EXPECT_EQ(recordedOrigin(), u"mac_created"_s);
    EXPECT_TRUE(store.usingLocalCheckout());
    EXPECT_EQ(store.status(), u"Cloud backup · 2 files"_s);
    EXPECT_FALSE(store.isDirty());
    EXPECT_EQ(cloudText(u"pubspec.yaml"_s), u"name: app"_s);
}

TEST_F(FilesStoreEditing, AFailedLocalWriteStaysVisibleAfterTheUpload)
{
    // A name of 303 characters is longer than common file systems allow, so this write fails
    // without any injected fault. The upload still goes out, and its success must not replace the
    // failure in the status.
    hold({{QString(300, u'n') + u".ts"_s, u"x"_s}, {u"a.ts"_s, u"a"_s}});
    awaitTask(store.save());
    EXPECT_TRUE(store.status().startsWith(u"Local save failed: "_s)) << store.status().toStdString();
    EXPECT_EQ(count(kUpload), 1);
}

// The disk still full, a file the editor then cannot open says so after the unsaved text, never in
// its place.
TEST_F(FilesStoreEditing, AFullDiskStaysInTheStatusWhenAFileCannotBeOpened)
{
    // Bytes such as 0xff never occur in UTF-8, so the file cannot be opened as text.
    putFile(root, u"logo.png"_s, QByteArray("\x89PNG\xff\xfe", 6));
    // The picture is listed without its content, so that selecting it has to read the disk.
    hold({{u"a.ts"_s, u"typed"_s}, WorkspaceFileItem::onDisk(u"logo.png"_s)}, u"a.ts"_s);
    store.setDirty(true);
    // Only writes to a.ts fail; 0 lets the others through. The fault lasts until the end of the
    // test, so the disk is still full when the picture is opened.
    const ScopedWriteFault full([](const QString &path) { return path.contains(u"a.ts"_s) ? ENOSPC : 0; });
    awaitTask(store.save());
    ASSERT_TRUE(store.status().startsWith(u"Local save failed: "_s)) << store.status().toStdString();

    store.setSelectedPath(u"logo.png"_s);
    ASSERT_TRUE(waitUntil([this] { return store.status().contains(u"logo.png is not text"_s); }))
        << store.status().toStdString();
    // The new message is added behind the old one. The typed text is still not on disk, so neither
    // the warning nor the dirty mark may go.
    EXPECT_TRUE(store.status().startsWith(u"Local save failed: "_s)) << store.status().toStdString();
    EXPECT_TRUE(store.isDirty());
}

TEST_F(FilesStoreEditing, UpdatingWithoutAFileSelectedChangesNothing)
{
    // Nothing selected, and a selection that names no held file: in both cases there is no file
    // for the text to go to.
    for (const QString &selected : {QString(), u"missing.ts"_s}) {
        SCOPED_TRACE(selected.toStdString());
        hold(kProject, selected);
        store.updateSelected(u"typed"_s);
        drainDisk();
        EXPECT_EQ(store.files(), kProject);
        EXPECT_FALSE(store.isDirty());
        EXPECT_FALSE(existsAt(root, u"missing.ts"_s));
    }
    // The first file of the project must not have been taken as a substitute for the missing
    // selection.
    EXPECT_FALSE(existsAt(root, u"lib/main.dart"_s));
}

TEST_F(FilesStoreEditing, AnEditGoesToDiskAtOnceAndToTheServiceByTheAutosave)
{
    hold(kProject, u"lib/main.dart"_s);
    store.updateSelected(u"void main() { run(); }"_s);
    EXPECT_TRUE(store.isDirty());
    EXPECT_EQ(store.selectedContent(), u"void main() { run(); }"_s);
    drainDisk();
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), "void main() { run(); }");

    // The write to disk alone does not clear the mark; the upload does, so this waits for the
    // autosave.
    ASSERT_TRUE(waitUntil([this] { return !store.isDirty(); }));
    EXPECT_EQ(count(kUpload), 1);
    EXPECT_EQ(cloudText(u"lib/main.dart"_s), u"void main() { run(); }"_s);
    EXPECT_EQ(store.status(), u"Cloud backup · 2 files"_s);
}

TEST_F(FilesStoreEditing, AnEditByPathReachesThatFileWhateverIsSelected)
{
    hold(kProject, u"lib/main.dart"_s);
    store.setAutosaveDelay(1h); // so that no autosave clears the edit before it is seen
    store.updateFile(u"pubspec.yaml"_s, u"name: edited"_s);
    // A path the project does not hold is ignored: the edit neither creates the file nor adds it
    // to the list.
    store.updateFile(u"missing.ts"_s, u"typed"_s);
    drainDisk();
    EXPECT_EQ(fileContent(root, u"pubspec.yaml"_s), "name: edited");
    EXPECT_EQ(store.selectedContent(), u"void main() {}"_s);
    EXPECT_TRUE(store.isDirty());
    EXPECT_FALSE(existsAt(root, u"missing.ts"_s));
    EXPECT_EQ(store.files().size(), kProject.size());
}

TEST_F(FilesStoreEditing, TheTextAFileHoldsAlreadyIsNoEdit)
{
    hold(kProject, u"lib/main.dart"_s);
    // Attached after hold, so the signals of filling the store are not counted.
    QSignalSpy filesChanged(&store, &FilesStore::filesChanged);
    store.updateFile(u"lib/main.dart"_s, u"void main() {}"_s);
    store.updateSelected(u"void main() {}"_s);
    drainDisk();
    EXPECT_FALSE(store.isDirty());
    EXPECT_EQ(filesChanged.count(), 0);
    EXPECT_FALSE(existsAt(root, u"lib/main.dart"_s)) << "nothing was written";
    // The autosave runs at once here: had one started, its upload would be under way by now.
    awaitTask(store.save());
    // This one upload is the save's own; an autosave started by either call would make it two.
    EXPECT_EQ(count(kUpload), 1);
}

TEST_F(FilesStoreEditing, TwoEditsInQuickSuccessionMakeOneUploadAfterTheDelay)
{
    // The second edit comes at about 300 ms and starts the delay again, so the upload is due near
    // 1000 ms. An autosave left over from the first edit would fire at 700 ms, only 400 ms after
    // the second edit, and fail the check of the elapsed time.
    store.setAutosaveDelay(700ms);
    hold(kProject, u"lib/main.dart"_s);
    QElapsedTimer sinceSecondEdit;
    store.updateSelected(u"first"_s);
    // Fires while waitUntil below runs the event loop; the locals it refers to live until then.
    QTimer::singleShot(300ms, &store, [&] {
        sinceSecondEdit.start();
        store.updateSelected(u"second"_s);
    });

    ASSERT_TRUE(waitUntil([this] { return count(kUpload) > 0; }, 10s));
    EXPECT_GE(sinceSecondEdit.elapsed(), 700);
    // Had the first edit's autosave survived, its upload would have come first, 0.4 s earlier.
    EXPECT_EQ(count(kUpload), 1);
    // Only one file was edited, yet the upload names both: a backup carries the whole list.
    EXPECT_EQ(sentPaths(requestsOf(kUpload).constFirst()), (QStringList{u"lib/main.dart"_s, u"pubspec.yaml"_s}));
    ASSERT_TRUE(waitUntil([this] { return !store.isDirty(); }));
    EXPECT_EQ(cloudText(u"lib/main.dart"_s), u"second"_s);
}

TEST_F(FilesStoreEditing, HeldUploadsWaitAndGoOutAsOneWhenTheHoldEnds)
{
    hold(kProject, u"lib/main.dart"_s);
    // On the heap so that the test can end the hold first and destroy it later, and see that the
    // second step sends nothing more.
    auto uploadHold = std::make_unique<UploadHold>(store);
    store.updateSelected(u"an edit"_s);
    // The save and the reload would each back up. Under the hold they finish without an upload,
    // leave the store dirty and say that the backup follows.
    awaitTask(store.save());
    awaitTask(store.reloadFromLocal(true));
    EXPECT_EQ(count(kUpload), 0);
    EXPECT_TRUE(store.isDirty());
    EXPECT_TRUE(store.status().endsWith(u" · cloud backup follows"_s)) << store.status().toStdString();

    store.updateSelected(u"a later edit"_s);
    // Three postponed backups become one, which carries the text as it is now and not as it was
    // when the first of them was put off.
    awaitTask(uploadHold->end());
    EXPECT_EQ(count(kUpload), 1);
    EXPECT_EQ(cloudText(u"lib/main.dart"_s), u"a later edit"_s);
    EXPECT_FALSE(store.isDirty());
    EXPECT_EQ(store.status(), u"Cloud backup · 2 files"_s);
    uploadHold.reset();
    // Gives a second upload 200 ms to show itself; the expected result is that the wait runs out.
    EXPECT_FALSE(waitUntil([this] { return count(kUpload) > 1; }, 200ms));
}

TEST_F(FilesStoreEditing, AnImportWhoseBackupWaitsForAHoldSaysItFollowsNotThatItSynced)
{
    hold(kProject, u"lib/main.dart"_s);
    auto uploadHold = std::make_unique<UploadHold>(store);
    // On disk but not in the held list: the import has to bring it in, which makes the three files
    // of the last status.
    putFile(root, u"ios/Podfile"_s, "platform :ios, '13.0'\n");
    ASSERT_EQ(awaitTask(store.importLocalPaths({u"ios/Podfile"_s}, root)), 1);
    EXPECT_EQ(count(kUpload), 0);
    EXPECT_TRUE(store.status().endsWith(u" · cloud backup follows"_s)) << store.status().toStdString();
    EXPECT_TRUE(store.isDirty());

    awaitTask(uploadHold->end());
    EXPECT_EQ(cloudText(u"ios/Podfile"_s), u"platform :ios, '13.0'\n"_s);
    EXPECT_EQ(store.status(), u"Cloud backup · 3 files"_s);
    EXPECT_FALSE(store.isDirty());
}

TEST_F(FilesStoreEditing, BackupToCloudDoesNotWaitForAHold)
{
    hold(kProject, u"lib/main.dart"_s);
    // Stays in force to the end of the test, so the upload below goes out in spite of it: a backup
    // asked for directly is not postponed, unlike a save.
    const UploadHold uploadHold(store);
    store.updateSelected(u"an edit"_s);
    EXPECT_TRUE(awaitTask(store.backupToCloud()));
    EXPECT_EQ(cloudText(u"lib/main.dart"_s), u"an edit"_s);
    EXPECT_FALSE(store.isDirty());
}

TEST_F(FilesStoreEditing, AListHeldWholeIsNotSentAgainUntilItChangesOrALoadRuns)
{
    hold(kProject, u"lib/main.dart"_s);
    EXPECT_TRUE(awaitTask(store.backupToCloud()));
    // The service has this very list already, so this call reports success and the save finishes
    // with its usual status, both without a request.
    EXPECT_TRUE(awaitTask(store.backupToCloud()));
    awaitTask(store.save());
    EXPECT_EQ(count(kUpload), 1);
    EXPECT_EQ(store.status(), u"Cloud backup · 2 files"_s);

    // A load may have brought another list from the service.
    awaitTask(store.reloadFromLocal(false));
    // Nothing was edited, but after the reload the store no longer relies on its earlier upload
    // and sends the same list again.
    EXPECT_TRUE(awaitTask(store.backupToCloud()));
    EXPECT_EQ(count(kUpload), 2);
}

// A file not held is whatever the disk holds when the backup reads it: no earlier upload stands
// for it, whether it came back into memory by an import, an opening or not at all.
TEST_F(FilesStoreEditing, AListWithAFileNotHeldIsSentByEveryBackupWithTheDisksText)
{
    const QString large = u"ios/Runner.xcodeproj/project.pbxproj"_s;
    // One byte more than a held text may have, so the import lists the file without its content
    // and each backup has to read it from disk.
    const QByteArray first(WorkingCopy::maxHeldBytes + 1, 'a');
    // As long as the first text, so a change of size cannot give the new content away.
    const QByteArray second(WorkingCopy::maxHeldBytes + 1, 'b');
    hold(kProject, u"lib/main.dart"_s);
    putFile(root, large, first);
    // The import makes a backup of its own, which is why the service has the text before any call
    // to backupToCloud.
    ASSERT_EQ(awaitTask(store.importLocalPaths({large}, root)), 1);
    ASSERT_EQ(cloudText(large), QString::fromLatin1(first));
    EXPECT_EQ(store.status(), u"Synced 1 iOS/Xcode file(s) to cloud"_s);

    struct Step {
        const char *name;
        std::function<void()> reread;
    };
    // The order matters: opening the file brings its text into memory, so the steps that need it
    // not held come first.
    const QList<Step> steps{
        {"imported again", [&] { ASSERT_EQ(awaitTask(store.importLocalPaths({large}, root)), 1); }},
        {"not read at all", [] {}},
        // Held from here on: memory's text is the file's.
        {"opened", [&] { store.setSelectedPath(large); }},
    };
    QByteArray text = first;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // The text goes from a to b, back to a and to b again, so at each step the disk differs
        // from what the service was last sent. A backup skipped as already sent would leave the
        // old letters there.
        text = text.startsWith('a') ? second : first;
        putFile(root, large, text);
        step.reread();
        // Opening reads the disk in the background, and a backup made before it is done would not
        // test the held text. The first two steps open nothing and pass straight through.
        ASSERT_TRUE(waitUntil([&] { return store.selectedAccess() != FilesStore::SelectedAccess::Opening; }));
        EXPECT_TRUE(awaitTask(store.backupToCloud()));
        EXPECT_EQ(cloudText(large), QString::fromLatin1(text));
        EXPECT_FALSE(store.isDirty());
    }
}

TEST_F(FilesStoreEditing, AFailedUploadKeepsTheFileDirtyUntilARetrySucceeds)
{
    hold(kProject, u"lib/main.dart"_s);
    // Stays in force for further uploads until clearScripts, so the save below fails as well.
    failUploads();
    store.updateSelected(u"edited"_s);
    // The request is counted before its answer has been handled, so the status is awaited too.
    ASSERT_TRUE(waitUntil([this] { return count(kUpload) == 1 && store.status().startsWith(u"Cloud"_s); }));
    EXPECT_EQ(store.status(), u"Cloud backup failed: boom"_s);
    EXPECT_TRUE(store.isDirty());
    EXPECT_TRUE(saveEnabled());

    // A second failure must leave the way open for another try: still dirty, with Save enabled.
    awaitTask(store.save());
    EXPECT_TRUE(store.isDirty());
    EXPECT_TRUE(saveEnabled());

    standIn().clearScripts();
    awaitTask(store.save());
    EXPECT_FALSE(store.isDirty());
    EXPECT_EQ(store.status(), u"Cloud backup · 2 files"_s);
    EXPECT_EQ(cloudText(u"lib/main.dart"_s), u"edited"_s);
}

TEST_F(FilesStoreEditing, AnUploadWithoutTheLatestEditLeavesTheStoreDirty)
{
    // Keeps the autosave from sending the later edit, so the dirty mark can only come from the
    // edit itself.
    store.setAutosaveDelay(1h);
    hold(kProject, u"lib/main.dart"_s);
    store.setDirty(true);
    holdNext(kUpload);
    // Started but not awaited: its upload is on the way with the old text, and the held reply
    // leaves time to type.
    auto firstSave = store.save();
    waitForHeldReply();
    store.updateSelected(u"typed while sending"_s);
    standIn().releaseHeld();
    awaitTask(std::move(firstSave));
    // The first upload succeeds, but the mark may go only if what was sent is what the store holds
    // now.
    EXPECT_TRUE(store.isDirty()) << "the upload that succeeded did not hold the last edit";

    awaitTask(store.save());
    EXPECT_FALSE(store.isDirty());
    EXPECT_EQ(cloudText(u"lib/main.dart"_s), u"typed while sending"_s);
}

TEST_F(FilesStoreEditing, ASupersededAutosaveReportsNothingOfItsCancellation)
{
    hold(kProject, u"lib/main.dart"_s);
    holdNext(kUpload);
    store.updateSelected(u"first"_s);
    waitForHeldReply();
    // Replaces an autosave whose request has already left and cannot be called back.
    store.updateSelected(u"second"_s);
    // The service may still take the first: the second goes once it has answered.
    ASSERT_TRUE(waitUntil([this] { return store.serviceQueue()->waitingCount() > 0; }));
    // The second upload waits in the queue. Sent side by side, the two could arrive in either
    // order and leave the older text at the service.
    EXPECT_EQ(count(kUpload), 1);
    standIn().releaseHeld();

    ASSERT_TRUE(waitUntil([this] { return count(kUpload) == 2 && !store.isDirty(); }));
    EXPECT_EQ(cloudText(u"lib/main.dart"_s), u"second"_s);
    // Looks through all the statuses recorded, since a failure reported for the replaced autosave
    // would soon be covered by the next success.
    for (const QString &status : std::as_const(statuses))
        EXPECT_FALSE(status.contains(u"fail"_s)) << status.toStdString();
    EXPECT_EQ(store.status(), u"Cloud backup · 2 files"_s);
}

TEST_F(FilesStoreEditing, AFileNotHeldTakesNoEditUntilItIsReadFromDisk)
{
    putFile(root, u"big.ts"_s, "the whole text on disk");
    hold({WorkspaceFileItem::onDisk(u"big.ts"_s), {u"a.ts"_s, u"a"_s}}, u"big.ts"_s);
    // The editor has nothing of it yet: what it holds cannot replace the file.
    store.updateSelected(u"typed over nothing"_s);
    EXPECT_FALSE(store.isDirty());

    ASSERT_TRUE(waitUntil([this] { return store.selectedContent() == u"the whole text on disk"_s; }));
    EXPECT_FALSE(store.isDirty()) << "reading a file is not an edit";
    store.updateSelected(u"the whole text, edited"_s);
    ASSERT_TRUE(waitUntil([this] { return !store.isDirty(); }));
    EXPECT_EQ(fileContent(root, u"big.ts"_s), "the whole text, edited");
    EXPECT_EQ(cloudText(u"big.ts"_s), u"the whole text, edited"_s);
}

TEST_F(FilesStoreEditing, DestroyingTheStoreCancelsAPendingAutosave)
{
    {
        // A store of its own that dies at the closing brace, straight after the edit, before the
        // event loop can run the autosave.
        FilesStore doomed(u"p1"_s, APIClient::shared());
        openEmptyProject(doomed);
        doomed.setAutosaveDelay(0ms);
        doomed.setFiles(kProject);
        doomed.setSelectedPath(u"lib/main.dart"_s);
        doomed.updateSelected(u"edited"_s);
    }
    // The autosave had no delay: had it survived, its upload would be under way by now.
    awaitTask(store.save());
    // The only upload is the one of the save above, made by the fixture's store.
    EXPECT_EQ(count(kUpload), 1);
}

namespace {

struct NormalizeCase {
    QString typed;
    QString normalized;
};

// The quotes make leading and trailing blanks visible in the test output.
void PrintTo(const NormalizeCase &c, std::ostream *out)
{
    *out << '"' << c.typed.toStdString() << '"';
}

} // namespace

class NormalizePath : public ::testing::TestWithParam<NormalizeCase>
{
};

TEST_P(NormalizePath, TrimsBlanksThenSlashesAndFoldsDoubledSlashesOnce)
{
    EXPECT_EQ(FilesStore::normalizePath(GetParam().typed), GetParam().normalized);
}

// Backslashes count as slashes, so "\src\app.ts\" loses both its ends. Doubled slashes are folded
// in a single pass: in "a///b.ts" the first two become one and the third stays, which leaves
// "a//b.ts". Dots are not resolved, so "a/../b" comes out as it went in, and refusing such paths
// is left to the caller. Input of blanks and slashes alone ends up empty.
INSTANTIATE_TEST_SUITE_P(Paths, NormalizePath,
                         ::testing::Values(NormalizeCase{u"  src/app.ts \n"_s, u"src/app.ts"_s},
                                           NormalizeCase{u"\\src\\app.ts\\"_s, u"src/app.ts"_s},
                                           NormalizeCase{u"//a//b.ts/"_s, u"a/b.ts"_s},
                                           NormalizeCase{u"a///b.ts"_s, u"a//b.ts"_s},
                                           NormalizeCase{u" / "_s, QString()}, NormalizeCase{u"///"_s, QString()},
                                           NormalizeCase{u"a/../b"_s, u"a/../b"_s}));

// A tool removes a file as a line is typed into it, before the keystroke's write or between its
// last look and its rename: a change on both sides keeps the typed text, back in the file's place,
// and the status says so.
struct RemovedUnderAKeystroke {
    std::string name;
    // False removes the file before the text is typed; true leaves the removal to a hook that runs
    // just before the new file replaces the old.
    bool atTheRename;
};

void PrintTo(const RemovedUnderAKeystroke &c, std::ostream *out)
{
    *out << c.name;
}

class RemovedUnderAKeystrokeTest : public FilesStoreEditing,
                                   public ::testing::WithParamInterface<RemovedUnderAKeystroke>
{
protected:
    void TearDown() override
    {
        // The hook is static and would outlive a test that stopped at a failed assertion, removing
        // files under the next one.
        WorkingCopyTesting::setBeforeReplace({});
        FilesStoreEditing::TearDown();
    }
};

TEST_P(RemovedUnderAKeystrokeTest, TheTypedTextComesBackSaid)
{
    const QString path = u"lib/main.dart"_s;
    // Created through the store so that memory, disk and service agree first; the removal and the
    // typed line are then two changes to the same known text.
    ASSERT_TRUE(awaitTask(store.createFile(path, u"void main() {}"_s)));
    ASSERT_TRUE(waitUntil([this] { return !store.isDirty(); }));
    const QString removePath = root + u'/' + path;
    if (GetParam().atTheRename) {
        WorkingCopyTesting::setBeforeReplace([removePath, removed = false](const QString &) mutable {
            // Only the first call removes the file, so there is one removal however often the
            // working copy replaces a file.
            if (!std::exchange(removed, true))
                QFile::remove(removePath);
        });
    } else {
        ASSERT_TRUE(QFile::remove(removePath));
    }
    // Forgets the statuses of the creation, so that the search below covers only what the
    // keystroke led to.
    statuses.clear();
    store.updateFile(path, u"void main() { typed(); }"_s);
    drainDisk();
    WorkingCopyTesting::setBeforeReplace({});

    EXPECT_EQ(fileContent(root, path), "void main() { typed(); }");
    const QString said = u"wrote back the text typed here of lib/main.dart, removed on disk meanwhile"_s;
    // Any status since then will do: the autosave's own message may have taken its place by now.
    EXPECT_TRUE(std::any_of(statuses.cbegin(), statuses.cend(), [&said](const QString &status) {
        return status.contains(said);
    })) << statuses.join(u'\n').toStdString();
    ASSERT_TRUE(waitUntil([this] { return !store.isDirty(); }));
    EXPECT_EQ(cloudText(path), u"void main() { typed(); }"_s);
}

INSTANTIATE_TEST_SUITE_P(Moments, RemovedUnderAKeystrokeTest,
                         ::testing::Values(RemovedUnderAKeystroke{"before_its_write", false},
                                           RemovedUnderAKeystroke{"at_its_rename", true}),
                         CaseName());

// A line typed for a file whose place the disk could not give it: memory alone holds the text.
class TypedWhereAPipeStood : public FilesStoreEditing
{
protected:
    const QString path = u"docs/notes.md"_s;

    // "first" saved, then "typed" while a pipe stood in the file's place; the pipe gone since.
    void typeWhileAPipeStands()
    {
        const QString onDisk = root + u'/' + path;
        // Makes "first" the text the store knows to be on disk; the tests below depend on it to
        // tell an untouched file from one a tool wrote.
        ASSERT_TRUE(awaitTask(store.createFile(path, u"first"_s)));
        // Open elsewhere: the open file's folder is watched, and a pass over it would take what
        // changed there before the reread.
        ASSERT_TRUE(awaitTask(store.createFile(u"lib/main.dart"_s, u"void main() {}"_s)));
        ASSERT_TRUE(waitUntil([this] { return !store.isDirty(); }));
        // No autosave may run after this, or it could deal with the typed text before the test
        // reloads.
        store.setAutosaveDelay(1h);
        ASSERT_TRUE(QFile::remove(onDisk));
        // A named pipe is not a regular file, so the write of "typed" cannot put the text in its
        // place.
        ASSERT_EQ(::mkfifo(QFile::encodeName(onDisk).constData(), 0644), 0);
        store.updateFile(path, u"typed"_s);
        drainDisk();
        // Leaves the path empty on disk, with "typed" in memory and "first" as the last text that
        // was written.
        ASSERT_TRUE(QFile::remove(onDisk));
    }
};

// A tool then removes what stood there and the working copy is read again: the reread says so,
// and the next save puts the text in the file's place.
TEST_F(TypedWhereAPipeStood, AReloadKeepsATextTypedForAFileRemovedOnDiskSinceAndSaysSo)
{
    // A failed assertion inside the helper returns only from the helper; the wrapper stops the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(typeWhileAPipeStands());

    awaitTask(store.reloadFromLocal(false));
    const qsizetype held = indexOfPath(store.files(), path);
    // Guards the access below, which needs a valid index: a reload that dropped the file would
    // leave none.
    ASSERT_GE(held, 0);
    EXPECT_EQ(store.files().at(held).content(), u"typed"_s);
    EXPECT_TRUE(store.status().contains(
        u"kept the text typed here of 1 file(s) removed on disk, to be written back: docs/notes.md"_s))
        << store.status().toStdString();
    // The reload only announces that the text will be written back; this save does it.
    awaitTask(store.save());
    EXPECT_EQ(fileContent(root, path), "typed");
    EXPECT_EQ(cloudText(path), u"typed"_s);
}

// A file stands there again and the working copy is read again: the typed text takes the file's
// place, and what stood there, when it is not the text the file had, is kept aside, named.
struct ReadableUnderATypedText {
    std::string name;
    QByteArray standsAgain; // what a tool puts where the pipe stood
    // True when the disk's text is not "first", the one the store last wrote there, so that
    // replacing it would lose something.
    bool keptAside;
};

void PrintTo(const ReadableUnderATypedText &c, std::ostream *out)
{
    *out << c.name;
}

class ReadableUnderATypedTextTest : public TypedWhereAPipeStood,
                                    public ::testing::WithParamInterface<ReadableUnderATypedText>
{
protected:
    // The texts of the path's copies in the working copy's backup folders.
    QList<QByteArray> textsKeptAside(const QString &path) const
    {
        const QString backups = root + u"/.qel/backup"_s;
        QList<QByteArray> texts;
        for (const QString &file : filesBelow(backups)) {
            // Each backup folder keeps the file under its project path, so the end of the path
            // finds the copy whatever the folder is called.
            if (file.endsWith(u'/' + path))
                texts.append(fileContent(backups, file));
        }
        return texts;
    }
};

TEST_P(ReadableUnderATypedTextTest, AReloadWritesTheTypedTextAndKeepsTheDisksAside)
{
    ASSERT_NO_FATAL_FAILURE(typeWhileAPipeStands());
    putFile(root, path, GetParam().standsAgain);

    awaitTask(store.reloadFromLocal(false));
    // Here the reload itself queues the write of the typed text, so the disk is right before any
    // save, but only once the queue is empty.
    drainDisk();
    const qsizetype held = indexOfPath(store.files(), path);
    ASSERT_GE(held, 0);
    EXPECT_EQ(store.files().at(held).content(), u"typed"_s);
    EXPECT_EQ(fileContent(root, path), "typed");
    // Compared as a whole list: exactly one copy of the tool's text, or none at all when the disk
    // had only the text already known.
    const QList<QByteArray> aside = GetParam().keptAside ? QList{GetParam().standsAgain} : QList<QByteArray>();
    EXPECT_EQ(textsKeptAside(path), aside);
    EXPECT_EQ(store.status().contains(u"kept the text on disk of docs/notes.md in .qel/backup/"_s),
              GetParam().keptAside)
        << store.status().toStdString();
    awaitTask(store.save());
    EXPECT_EQ(cloudText(path), u"typed"_s);
}

INSTANTIATE_TEST_SUITE_P(Texts, ReadableUnderATypedTextTest,
                         ::testing::Values(ReadableUnderATypedText{"as_it_was", "first", false},
                                           ReadableUnderATypedText{"written_by_a_tool", "from a tool", true}),
                         CaseName());

TEST_F(FilesStoreEditing, CreatingAFileAddsSelectsWritesAndSavesIt)
{
    hold(kProject, u"pubspec.yaml"_s);
    store.setExpandedFolders({});
    // The path is normalised first: the blanks go, the backslash becomes a slash and the last
    // slash is cut, which gives src/screens/home.ts. The task ends after both the write and the
    // upload, so the checks need no waiting.
    EXPECT_TRUE(awaitTask(store.createFile(u"  src\\screens/home.ts/ "_s, u"export {}"_s)));

    EXPECT_EQ(pathsOf(store.files()), (QStringList{u"lib/main.dart"_s, u"pubspec.yaml"_s, u"src/screens/home.ts"_s}));
    EXPECT_EQ(store.selectedPath(), u"src/screens/home.ts"_s);
    EXPECT_TRUE(store.expandedFolders().contains(u"src/screens"_s));
    EXPECT_EQ(fileContent(root, u"src/screens/home.ts"_s), "export {}");
    EXPECT_EQ(cloudText(u"src/screens/home.ts"_s), u"export {}"_s);
    EXPECT_EQ(store.status(), u"Created src/screens/home.ts"_s);
    EXPECT_FALSE(store.isDirty());
}

TEST_F(FilesStoreEditing, CreatingAnExistingFileSelectsItAndWritesNothing)
{
    hold(kProject, u"pubspec.yaml"_s);
    // The text offered must not replace the one held. The call answers false but still moves the
    // selection to the file that is there.
    EXPECT_FALSE(awaitTask(store.createFile(u"lib/main.dart"_s, u"other"_s)));
    EXPECT_EQ(store.status(), u"File already exists"_s);
    EXPECT_EQ(store.selectedPath(), u"lib/main.dart"_s);
    EXPECT_EQ(store.files(), kProject);
    EXPECT_FALSE(store.isDirty());
    EXPECT_EQ(count(kUpload), 0);
}

class InvalidNewPath : public FilesStoreEditing, public ::testing::WithParamInterface<QString>
{
};

TEST_P(InvalidNewPath, IsRefusedWithoutTouchingAnything)
{
    hold(kProject, u"pubspec.yaml"_s);
    EXPECT_FALSE(awaitTask(store.createFile(GetParam())));
    EXPECT_EQ(store.status(), u"Invalid file path"_s);
    // The same rules hold for folders; only the message differs.
    EXPECT_FALSE(awaitTask(store.createFolder(GetParam())));
    EXPECT_EQ(store.status(), u"Invalid folder path"_s);

    EXPECT_EQ(store.files(), kProject);
    EXPECT_EQ(store.selectedPath(), u"pubspec.yaml"_s);
    EXPECT_EQ(count(kUpload), 0);
    drainDisk();
    EXPECT_TRUE(onlyTheRecordOnDisk());
}

// The first two are empty once normalised. "a///b.ts" still has a doubled slash after the one
// fold, and "a/./b.ts" and "../outside.ts" keep their dot parts, which are refused rather than
// resolved. The last two lie in folders closed to new files, and ".QEL" shows that their names are
// compared without regard to case.
INSTANTIATE_TEST_SUITE_P(Paths, InvalidNewPath,
                         ::testing::Values(u""_s, u" // "_s, u"../outside.ts"_s, u"a///b.ts"_s, u"a/./b.ts"_s,
                                           u".git/config"_s, u".QEL/checkout.json"_s));

TEST_F(FilesStoreEditing, CreatingAFolderMakesItsMarkerOnceAndThenFindsItReady)
{
    hold(kProject, u"pubspec.yaml"_s);
    store.setExpandedFolders({});
    // The list holds files only, so an empty folder needs a marker file to be listed and backed
    // up.
    EXPECT_TRUE(awaitTask(store.createFolder(u"/assets/icons/"_s)));
    EXPECT_TRUE(store.files().contains(WorkspaceFileItem(u"assets/icons/.gitkeep"_s, QString())));
    EXPECT_EQ(store.selectedPath(), u"assets/icons/.gitkeep"_s);
    EXPECT_TRUE(store.expandedFolders().contains(u"assets/icons"_s));
    EXPECT_TRUE(store.expandedFolders().contains(u"assets"_s));
    EXPECT_TRUE(isFileAt(root, u"assets/icons/.gitkeep"_s));
    EXPECT_EQ(store.status(), u"Created assets/icons/.gitkeep"_s);
    EXPECT_EQ(count(kUpload), 1);

    // Ready whether it holds its marker or other files.
    for (const QString &folder : {u"assets/icons"_s, u"lib"_s}) {
        store.setExpandedFolders({});
        EXPECT_TRUE(awaitTask(store.createFolder(folder)));
        EXPECT_EQ(store.status(), u"Folder ready"_s);
        EXPECT_TRUE(store.expandedFolders().contains(folder));
    }
    // Still the upload of the first creation: finding a folder ready changes nothing and sends
    // nothing.
    EXPECT_EQ(count(kUpload), 1);
}

namespace {

struct DeleteCase {
    const char *name;
    QString selected;
    QString path;
    bool isFolder;
    // Without the file a tool leaves behind, which the test adds itself where the delete did not
    // take it.
    QStringList remaining;
    QString selectedAfter;
    // Paths that must be missing from the project and present in the backup; a folder stands for
    // all it held.
    QStringList goneFromDisk;
};

void PrintTo(const DeleteCase &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace

class DeletePath : public FilesStoreEditing, public ::testing::WithParamInterface<DeleteCase>
{
};

TEST_P(DeletePath, RemovesWhatTheRowStandsForFromMemoryDiskAndService)
{
    const DeleteCase &c = GetParam();
    // Chosen for its traps: "app" is the beginning of "apps", one file has no dot in its name, one
    // folder has one, and assets holds a marker beside a real file.
    const QList<WorkspaceFileItem> project{
        {u"Podfile"_s, u"platform :ios"_s},
        {u"app/main.ts"_s, u"main"_s},
        {u"apps/web/package.json"_s, u"{}"_s},
        {u"assets/.gitkeep"_s, QString()},
        {u"assets/logo.json"_s, u"{}"_s},
        {u"ios/Runner.xcodeproj/project.pbxproj"_s, u"// !$*UTF8*$!"_s},
        {u"ios/Runner/Info.plist"_s, u"<plist/>"_s},
        {u"lib/main.dart"_s, u"void main() {}"_s},
    };
    hold(project, c.selected);
    awaitTask(store.save());
    const QString toolFile = u"ios/Runner.xcodeproj/xcuserdata/user.xcuserstate"_s;
    // Written after the save, so the store has not listed it when the delete begins.
    putFile(root, toolFile);

    awaitTask(store.deletePath(c.path, c.isFolder));

    // What a tool left on disk joins the project with the save's backup, unless the delete took it.
    QStringList remaining = c.remaining;
    // Only the deletion of ios/Runner.xcodeproj takes this file along; in the other rows it is
    // still there and joins the list.
    if (existsAt(root, toolFile)) {
        remaining.append(toolFile);
        remaining.sort();
    }
    EXPECT_EQ(pathsOf(store.files()), remaining);
    EXPECT_EQ(store.selectedPath(), c.selectedAfter);
    // The last upload is the delete's own; the first belongs to the save above.
    EXPECT_EQ(sentPaths(requestsOf(kUpload).constLast()), remaining);
    EXPECT_TRUE(store.status().startsWith(u"Deleted %1 — kept in .qel/backup/"_s.arg(c.path)))
        << store.status().toStdString();
    EXPECT_FALSE(store.isDirty());
    // Takes the folder's name out of the status. Where the delete also took the tool's file, a
    // comma and a list of unseen paths follow the name, so the text is cut at the first comma.
    const QString backup = store.status().section(u" — kept in "_s, 1).section(u',', 0, 0);
    for (const QString &gone : c.goneFromDisk) {
        EXPECT_FALSE(existsAt(root, gone)) << gone.toStdString();
        EXPECT_TRUE(existsAt(root + u'/' + backup, gone)) << gone.toStdString();
    }
    for (const QString &kept : remaining)
        EXPECT_TRUE(isFileAt(root, kept)) << kept.toStdString();
}

// A selection that survives the delete stays, and one that was deleted gives way to the first file
// left: app/main.ts after Podfile, Podfile in the other cases. The last row deletes "app" while
// apps/web/package.json is selected, which would be lost if folders were matched by their first
// letters and not up to a slash.
INSTANTIATE_TEST_SUITE_P(
    Rows, DeletePath,
    ::testing::Values(
        DeleteCase{"FileWithoutADot",
                   u"Podfile"_s,
                   u"Podfile"_s,
                   false,
                   {u"app/main.ts"_s, u"apps/web/package.json"_s, u"assets/.gitkeep"_s, u"assets/logo.json"_s,
                    u"ios/Runner.xcodeproj/project.pbxproj"_s, u"ios/Runner/Info.plist"_s, u"lib/main.dart"_s},
                   u"app/main.ts"_s,
                   {u"Podfile"_s}},
        DeleteCase{"FolderWithADot",
                   u"lib/main.dart"_s,
                   u"ios/Runner.xcodeproj"_s,
                   true,
                   {u"Podfile"_s, u"app/main.ts"_s, u"apps/web/package.json"_s, u"assets/.gitkeep"_s,
                    u"assets/logo.json"_s, u"ios/Runner/Info.plist"_s, u"lib/main.dart"_s},
                   u"lib/main.dart"_s,
                   {u"ios/Runner.xcodeproj"_s}},
        DeleteCase{"MarkerOfAFolderWithOtherFiles",
                   u"assets/.gitkeep"_s,
                   u"assets/.gitkeep"_s,
                   false,
                   {u"Podfile"_s, u"app/main.ts"_s, u"apps/web/package.json"_s, u"assets/logo.json"_s,
                    u"ios/Runner.xcodeproj/project.pbxproj"_s, u"ios/Runner/Info.plist"_s, u"lib/main.dart"_s},
                   u"Podfile"_s,
                   {u"assets/.gitkeep"_s}},
        DeleteCase{"FolderHoldingTheSelection",
                   u"app/main.ts"_s,
                   u"app"_s,
                   true,
                   {u"Podfile"_s, u"apps/web/package.json"_s, u"assets/.gitkeep"_s, u"assets/logo.json"_s,
                    u"ios/Runner.xcodeproj/project.pbxproj"_s, u"ios/Runner/Info.plist"_s, u"lib/main.dart"_s},
                   u"Podfile"_s,
                   {u"app"_s}},
        DeleteCase{"FolderBesideTheSelection",
                   u"apps/web/package.json"_s,
                   u"app"_s,
                   true,
                   {u"Podfile"_s, u"apps/web/package.json"_s, u"assets/.gitkeep"_s, u"assets/logo.json"_s,
                    u"ios/Runner.xcodeproj/project.pbxproj"_s, u"ios/Runner/Info.plist"_s, u"lib/main.dart"_s},
                   u"apps/web/package.json"_s,
                   {u"app"_s}}),
    CaseName());

TEST_F(FilesStoreEditing, TogglingAFolderTwiceLeavesItAsItWas)
{
    // The store starts with lib open and ios/Runner closed, so the first toggle closes one and the
    // last opens the other.
    const QSet<QString> before = store.expandedFolders();
    store.toggleFolder(u"lib"_s);
    EXPECT_FALSE(store.expandedFolders().contains(u"lib"_s));
    store.toggleFolder(u"lib"_s);
    EXPECT_EQ(store.expandedFolders(), before);
    store.toggleFolder(u"ios/Runner"_s);
    EXPECT_TRUE(store.expandedFolders().contains(u"ios/Runner"_s));
}
