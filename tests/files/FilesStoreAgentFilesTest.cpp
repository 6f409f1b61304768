/*
 * Feeds a FilesStore the files an agent writes, one at a time through applyRemoteFile or as a JSON
 * batch through mergeAndSave, and checks the held list, the selection, the disk and the uploads. A
 * single file is written to disk in the background and uploaded by a later autosave, so the tests
 * call drainDisk before they read the disk and wait for isDirty to clear before they read the
 * service. A batch is awaited as one task that ends after its one upload. The last suite places
 * compilePayload before or after a change on disk, which decides whether the text an agent
 * overwrites is kept in a backup.
 */
#include "FilesStoreEditingTest.h"
#include "support/TestCases.h"

#include <QDirIterator>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// The first line alone marks the text as an Xcode project: the batch rows below send only that
// line for a .dart path and are refused all the same.
const QString kXcodeDump = u"// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n}\n"_s;

QJsonArray entriesFrom(const char *json)
{
    // Text that does not parse gives a null document and so an empty array: a typing error in a
    // row would pass for an empty batch.
    return QJsonDocument::fromJson(json).array();
}

} // namespace

TEST_F(FilesStoreEditing, AnAgentsFileIsStoredSortedSelectedWrittenAndBackedUp)
{
    hold({{u"pubspec.yaml"_s, u"name: app"_s}}, u"pubspec.yaml"_s);
    // Emptied so that finding lib/src open afterwards proves that the arriving file opened it.
    store.setExpandedFolders({});
    store.applyRemoteFile(u"./lib/src/app.dart"_s, u"class App {}"_s);

    EXPECT_EQ(pathsOf(store.files()), (QStringList{u"lib/src/app.dart"_s, u"pubspec.yaml"_s}));
    EXPECT_EQ(store.selectedPath(), u"lib/src/app.dart"_s);
    EXPECT_TRUE(store.expandedFolders().contains(u"lib/src"_s));
    // The tree follows once the burst of arriving files is over.
    EXPECT_TRUE(waitUntil([this] { return !store.tree().isEmpty() && store.tree().constFirst().path == u"lib"_s; }));
    EXPECT_TRUE(store.isDirty());
    EXPECT_EQ(store.status(), QString());
    drainDisk();
    EXPECT_EQ(fileContent(root, u"lib/src/app.dart"_s), "class App {}");
    // The dirty mark goes once the autosave's upload has succeeded, so the service is read only
    // after that.
    ASSERT_TRUE(waitUntil([this] { return !store.isDirty(); }));
    EXPECT_EQ(cloudText(u"lib/src/app.dart"_s), u"class App {}"_s);
}

TEST_F(FilesStoreEditing, AnAgentsFileReplacesTheHeldOneWhereItStands)
{
    // Out of order on purpose: a replacement does not sort the list.
    hold({{u"z.ts"_s, u"old"_s}, WorkspaceFileItem::onDisk(u"a.ts"_s)});
    // The last argument false leaves the selection alone. It is empty here and must still be empty
    // after both files, unlike in the test above, where the default selects the arriving file.
    store.applyRemoteFile(u"./z.ts"_s, u"new"_s, false);
    store.applyRemoteFile(u"a.ts"_s, u"whole"_s, false);

    const QList<WorkspaceFileItem> expected{{u"z.ts"_s, u"new"_s}, {u"a.ts"_s, u"whole"_s}};
    EXPECT_EQ(store.files(), expected) << "the agent's text is whole, so the file is held now";
    EXPECT_EQ(store.selectedPath(), QString());
    drainDisk();
    EXPECT_EQ(fileContent(root, u"a.ts"_s), "whole");
}

TEST_F(FilesStoreEditing, AnAgentsFileIsRefusedForABadPathOrAnXcodeDumpInDart)
{
    hold({{u"lib/main.dart"_s, u"void main() {}"_s}}, u"lib/main.dart"_s);
    // "lib/.." is the root again and the next ".." climbs out of it. Such a path is dropped
    // without a word, while the dump below is refused with a status.
    store.applyRemoteFile(u"lib/../../etc/passwd"_s, u"x"_s);
    EXPECT_EQ(store.status(), QString());

    // The capital extension shows that the check for Dart files ignores case.
    store.applyRemoteFile(u"lib/Main.DART"_s, kXcodeDump);
    EXPECT_EQ(store.status(), u"Rejected Xcode dump written to lib/Main.DART"_s);

    EXPECT_EQ(pathsOf(store.files()), QStringList{u"lib/main.dart"_s});
    EXPECT_FALSE(store.isDirty());
    // A write queued by mistake would reach the disk only later; draining first makes sure that it
    // would be seen.
    drainDisk();
    EXPECT_TRUE(onlyTheRecordOnDisk());

    // The same text is at home in an Xcode project.
    store.applyRemoteFile(u"ios/Runner.xcodeproj/project.pbxproj"_s, kXcodeDump);
    EXPECT_EQ(store.selectedPath(), u"ios/Runner.xcodeproj/project.pbxproj"_s);
}

TEST_F(FilesStoreEditing, AnAgentsFolderEntryOnlyMakesTheFolder)
{
    // The list given to hold lives in memory only, so the file is put on disk by hand for the
    // blank entry to have something it could damage.
    putFile(root, u"README"_s, "read me");
    hold({{u"README"_s, u"read me"_s}}, u"README"_s);
    // The trailing slash alone makes this a folder. It appears on disk, but the list holds files,
    // so nothing is added, selected or left to upload.
    store.applyRemoteFile(u"lib/"_s, QString());
    // A blank entry of a file the project holds would stand for a folder; the file stays a file.
    store.applyRemoteFile(u"README"_s, u"  "_s);

    drainDisk();
    EXPECT_TRUE(isFolderAt(root, u"lib"_s));
    EXPECT_EQ(fileContent(root, u"README"_s), "read me");
    EXPECT_EQ(pathsOf(store.files()), QStringList{u"README"_s});
    EXPECT_EQ(store.selectedPath(), u"README"_s);
    EXPECT_FALSE(store.isDirty());
    EXPECT_EQ(store.status(), QString());
}

TEST_F(FilesStoreEditing, StreamedFilesTakeTheirPlaceAndTheirFoldersAtOnce)
{
    // An e followed by a combining accent, against the single character below: two different
    // strings, and so two entries, that sort as equal.
    const QString decomposed = u"c/e\u0301.ts"_s;
    const QString composed = u"c/\u00e9.ts"_s;
    hold({{u"b/x.ts"_s, u"1"_s}, {u"d.ts"_s, u"2"_s}});
    // The files arrive out of order and each goes straight to its sorted place. b/x.ts is held
    // already and only takes the new text, and as the last to arrive it ends up selected.
    for (const QString &path : {decomposed, u"a.ts"_s, composed, u"b/x.ts"_s})
        store.applyRemoteFile(path, u"streamed"_s);
    // A folder that only streamed files lie in is a folder all the same.
    store.applyRemoteFile(u"c"_s, u"text"_s);
    // Here the folder is known from b/x.ts, which was held before the stream. Neither name may
    // join the list as a file or take the selection from b/x.ts.
    store.applyRemoteFile(u"b"_s, u"text"_s);

    // Equal after normalisation: the later one goes after the earlier.
    EXPECT_EQ(pathsOf(store.files()), (QStringList{u"a.ts"_s, u"b/x.ts"_s, decomposed, composed, u"d.ts"_s}));
    EXPECT_EQ(store.files().at(1).content(), u"streamed"_s);
    EXPECT_EQ(store.selectedPath(), u"b/x.ts"_s);
    EXPECT_EQ(store.selectedContent(), u"streamed"_s);
    drainDisk();
    EXPECT_TRUE(isFolderAt(root, u"c"_s));
}

namespace {

// One batch and what must follow from it. The paths afterwards serve twice, as the held list and
// as the list the upload must carry, since a save sends the whole project and not just the
// entries.
struct MergeBatchCase {
    const char *name;
    QList<WorkspaceFileItem> held;
    QString selectedBefore;
    const char *entries;
    // Counts the entries whose path is a text, even those then refused: "../a.ts", "lib/" and
    // "c.ts" make 3 although only c.ts is stored.
    int applied;
    QStringList pathsAfter;
    QString selectedAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the
// bytes of the struct.
void PrintTo(const MergeBatchCase &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace

class MergeAndSave : public FilesStoreEditing, public ::testing::WithParamInterface<MergeBatchCase>
{
};

TEST_P(MergeAndSave, StoresTheEntriesSelectsAHeldFileAndSaves)
{
    const MergeBatchCase &c = GetParam();
    hold(c.held, c.selectedBefore);
    // The task covers the merge, the writes and the upload, so the checks below need no waiting.
    EXPECT_EQ(awaitTask(store.mergeAndSave(entriesFrom(c.entries))), c.applied);

    EXPECT_EQ(pathsOf(store.files()), c.pathsAfter);
    EXPECT_EQ(store.selectedPath(), c.selectedAfter);
    if (!c.selectedAfter.isEmpty()) {
        EXPECT_TRUE(c.pathsAfter.contains(c.selectedAfter)) << "the selection names a held file";
    }
    EXPECT_EQ(count(kUpload), 1) << "one save; the autosaves it replaced send nothing";
    EXPECT_EQ(sentPaths(requestsOf(kUpload).constFirst()), c.pathsAfter);
    EXPECT_EQ(store.status(), u"Cloud backup · %1 files"_s.arg(c.pathsAfter.size()));
    EXPECT_FALSE(store.isDirty());
}

// Together the rows fix the order in which a selection is chosen: the batch's first path if the
// project holds it after the merge, even when its new text was rejected; else the first file that
// was stored; else the selection as it was; else the first file of the list. With "../a.ts",
// "lib/" and "c.ts" the first path is refused and the second is a folder, so c.ts is selected.
INSTANTIATE_TEST_SUITE_P(
    Batches, MergeAndSave,
    ::testing::Values(
        MergeBatchCase{"EntriesWithoutATextPathAreNotCounted",
                       {{u"README.md"_s, u"hi"_s}},
                       u"README.md"_s,
                       R"([{"path":"pubspec.yaml"},{"content":"x"},{"path":7},{"path":"lib/"},"stray"])",
                       2,
                       {u"README.md"_s, u"pubspec.yaml"_s},
                       u"pubspec.yaml"_s},
        MergeBatchCase{"AnEmptyBatchSelectsTheFirstFile",
                       {{u"b.ts"_s, u"b"_s}, {u"c.ts"_s, u"c"_s}},
                       QString(),
                       "[]",
                       0,
                       {u"b.ts"_s, u"c.ts"_s},
                       u"b.ts"_s},
        MergeBatchCase{"TheFirstPathIsSelectedSanitised",
                       {{u"b.ts"_s, u"b"_s}},
                       u"b.ts"_s,
                       R"([{"path":"./src/a.ts","content":"a"},{"path":"src/z.ts","content":"z"}])",
                       2,
                       {u"b.ts"_s, u"src/a.ts"_s, u"src/z.ts"_s},
                       u"src/a.ts"_s},
        MergeBatchCase{
            "ARefusedFirstPathGivesWayToTheFirstStoredFile",
            {{u"b.ts"_s, u"b"_s}},
            u"b.ts"_s,
            R"([{"path":"../a.ts","content":"a"},{"path":"lib/","content":""},{"path":"c.ts","content":"c"}])",
            3,
            {u"b.ts"_s, u"c.ts"_s},
            u"c.ts"_s},
        MergeBatchCase{"ARejectedDumpOfAHeldFileSelectsIt",
                       {{u"b.ts"_s, u"b"_s}, {u"lib/main.dart"_s, u"void main() {}"_s}},
                       u"b.ts"_s,
                       R"([{"path":"lib/main.dart","content":"// !$*UTF8*$!"}])",
                       1,
                       {u"b.ts"_s, u"lib/main.dart"_s},
                       u"lib/main.dart"_s},
        MergeBatchCase{"NothingStoredKeepsTheSelection",
                       {{u"b.ts"_s, u"b"_s}, {u"c.ts"_s, u"c"_s}},
                       u"c.ts"_s,
                       R"([{"path":"lib/new.dart","content":"// !$*UTF8*$!"}])",
                       1,
                       {u"b.ts"_s, u"c.ts"_s},
                       u"c.ts"_s}),
    CaseName());

namespace {

// A tool's change that memory took from the disk before or after a request took its files.
struct TakenAroundRequest {
    const char *name;
    // True means the request left with the old text, so the reply overwrites something it was
    // never shown.
    bool takenAfterTheRequest;
};

void PrintTo(const TakenAroundRequest &c, std::ostream *out)
{
    *out << c.name;
}

// The texts of the files in the working copy's backup folders.
QList<QByteArray> textsInBackups(const QString &root)
{
    QList<QByteArray> texts;
    // Backups keep the paths of their files, so the search goes down into subfolders, and it asks
    // for hidden entries to find dot files too. Without a backup folder the list is simply empty.
    QDirIterator files(root + u"/.qel/backup"_s, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            texts.append(file.readAll());
    }
    return texts;
}

} // namespace

class AgentsFileOverATakenText : public FilesStoreEditing, public ::testing::WithParamInterface<TakenAroundRequest>
{
};

TEST_P(AgentsFileOverATakenText, KeepsAsideAndNamesOnlyWhatTheReplyNeverSaw)
{
    const QString path = u"notes.txt"_s;
    const QByteArray fromTheTerminal = "notes\nfrom the terminal\n";
    // Gives the store and the disk the same text, so that the terminal's line below is the one
    // change between them.
    store.applyRemoteFile(path, u"notes\n"_s, false);
    drainDisk();
    // Compiled here, the payload holds "notes" alone; compiled after the wait below, it holds the
    // terminal's line as well.
    if (GetParam().takenAfterTheRequest)
        store.compilePayload();
    putFile(root, path, fromTheTerminal);
    // A pass the write itself woke may have found the file still empty: a later one takes the rest.
    ASSERT_TRUE(waitUntil([&] {
        awaitTask(store.readBackDisk());
        return store.files().at(indexOfPath(store.files(), path)).contentUtf8() == fromTheTerminal;
    }));
    if (!GetParam().takenAfterTheRequest)
        store.compilePayload();

    store.applyRemoteFile(path, u"rewritten by the reply\n"_s, false);
    drainDisk();

    EXPECT_EQ(fileContent(root, path), "rewritten by the reply\n");
    // The reply wins on disk in both rows. Only the text it did not know must be found in a backup
    // and have its path named in the notice; a text it had seen was replaced knowingly and raises
    // no notice.
    EXPECT_EQ(textsInBackups(root).contains(fromTheTerminal), GetParam().takenAfterTheRequest);
    EXPECT_EQ(store.notice().lines().join(u'\n').contains(path), GetParam().takenAfterTheRequest)
        << store.notice().lines().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Requests, AgentsFileOverATakenText,
                         ::testing::Values(TakenAroundRequest{"TakenBeforeIsTheTextTheReplyRewrote", false},
                                           TakenAroundRequest{"TakenAfterIsKeptAside", true}),
                         CaseName());
