// A working copy with stamps: the disk read back against what was last read or written, and
// writes that look at the disk first.
#include "FilesTestSupport.h"
#include "StampedCopy.h"

#include "support/TestCases.h"
#include "support/TestSupport.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/files/WorkingCopyTesting.h"

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Exercises a working copy with stamps, its record of what each file held when the app last read
// or wrote it. Against that record readBack tells a change on disk from an edit in memory, and
// materialize, writeFile and restore decide whether the text on disk may go, has to be set aside
// first, or stays. The tests start with disk, memory and stamps in agreement, change one or two of
// them, then run a read or a write. The list's source and the marks for texts the service received
// decide the rest, so stamps must be recorded in the order the app would.
void makePipe(const QString &root, const QString &path)
{
    ASSERT_TRUE(QFile::remove(root + u'/' + path));
    // mkfifo fails on a path that exists, which is why the file is removed first. Opening a pipe
    // to read can wait for a writer without end, so code that opened it would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + u'/' + path).constData(), 0644), 0);
}

QStringList pathsOf(const QList<DiskFile> &files)
{
    QStringList paths;
    for (const DiskFile &file : files)
        paths.append(file.file.path());
    return paths;
}

// One change made after the start, and the three lists it has to lead to: what memory should take
// in, what it should drop, and what was changed on both sides and so goes into neither of the
// others.
struct ReadBackCase {
    const char *name;
    std::function<void(Stamped &)> change;
    QStringList changed;
    QStringList removed;
    QStringList conflicting;
};

class ReadBack : public ::testing::TestWithParam<ReadBackCase>
{
};

} // namespace

TEST_P(ReadBack, TellsWhatChangedOnDiskAgainstMemory)
{
    const ReadBackCase &c = GetParam();
    Stamped s;
    c.change(s);
    const DiskChanges changes = s.copy.readBack(s.memory);
    EXPECT_EQ(pathsOf(changes.changed), c.changed);
    EXPECT_EQ(changes.removed, c.removed);
    EXPECT_EQ(changes.conflicting, c.conflicting);
}

// The same text written again changes the file's times but not its bytes, and is no change. A pipe
// in the file's place counts neither as changed nor as removed: the file cannot be read, which
// does not mean that its text is gone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBack,
    ::testing::Values(
        ReadBackCase{"Nothing", [](Stamped &) {}, {}, {}, {}},
        ReadBackCase{"RewrittenWithTheSameText",
                     [](Stamped &s) { putFile(s.dirs.root, kFile, "export const a = 1;\n"); },
                     {},
                     {},
                     {}},
        ReadBackCase{"Appended", [](Stamped &s) { appendTo(s.dirs.root, kFile, "// more\n"); }, {kFile}, {}, {}},
        ReadBackCase{"Created",
                     [](Stamped &s) { putFile(s.dirs.root, u"components/ui/button.tsx"_s, "x"); },
                     {u"components/ui/button.tsx"_s},
                     {},
                     {}},
        ReadBackCase{"CreatedInADependencyFolder",
                     [](Stamped &s) { putFile(s.dirs.root, u"node_modules/zod/index.js"_s, "x"); },
                     {},
                     {},
                     {}},
        ReadBackCase{"Removed", [](Stamped &s) { QFile::remove(s.dirs.root + u'/' + kFile); }, {}, {kFile}, {}},
        ReadBackCase{"MadeUnreadable", [](Stamped &s) { makePipe(s.dirs.root, kFile); }, {}, {}, {}},
        ReadBackCase{"EveryFileGone",
                     [](Stamped &s) {
                         // These two are all the files there are. One missing file is a removal,
                         // as in the case Removed, but a working copy found empty is not taken as
                         // an order to empty memory.
                         QFile::remove(s.dirs.root + u'/' + kFile);
                         QFile::remove(s.dirs.root + u"/README.md"_s);
                     },
                     {},
                     {},
                     {}},
        ReadBackCase{"AppendedWhileMemoryWasEdited",
                     [](Stamped &s) {
                         // The disk has moved on from the stamp, and so has memory, with another
                         // text. Reporting it as changed would let the disk's text replace the
                         // edit.
                         appendTo(s.dirs.root, kFile, "// more\n");
                         s.edit("export const a = 2;\n");
                     },
                     {},
                     {},
                     {kFile}},
        ReadBackCase{"RemovedWhileMemoryWasEdited",
                     [](Stamped &s) {
                         // As a plain removal this would drop the file from memory together with
                         // the edit.
                         QFile::remove(s.dirs.root + u'/' + kFile);
                         s.edit("export const a = 2;\n");
                     },
                     {},
                     {},
                     {kFile}},
        ReadBackCase{"AppendedToWhatMemoryHasAlready",
                     [](Stamped &s) {
                         // Both sides left the stamped text but arrived at the same one, "export
                         // const a = 1;" with "// more" below it. Texts are compared before a
                         // conflict is called.
                         appendTo(s.dirs.root, kFile, "// more\n");
                         s.edit("export const a = 1;\n// more\n");
                     },
                     {},
                     {},
                     {}}),
    CaseName());

TEST(ReadBackOfAFolder, LooksOnlyAtTheFilesDirectlyInIt)
{
    Stamped s;
    // The one file directly in src. The others lie a level deeper or beside the folder, and the
    // pass over src has to leave them out.
    putFile(s.dirs.root, u"src/new.ts"_s, "n");
    putFile(s.dirs.root, u"src/deep/below.ts"_s, "b");
    putFile(s.dirs.root, u"other.ts"_s, "o");
    // Outside the folder looked at, so its absence must not be reported as a removal.
    QFile::remove(s.dirs.root + u"/README.md"_s);
    const DiskChanges changes = s.copy.readBack(s.memory, u"src"_s);
    EXPECT_EQ(pathsOf(changes.changed), QStringList{u"src/new.ts"_s});
    EXPECT_TRUE(changes.removed.isEmpty());
}

// A pipe memory never listed, where a removed file was: no file to take in, but one no backup
// can carry, as a whole read finds it.
TEST(ReadBackOfAPipe, NamesItUnreadableAlsoWhereMemoryListsNothing)
{
    Stamped s;
    makePipe(s.dirs.root, kFile);
    // This path has no entry in memory, while the pipe before it took the place of a listed file.
    // Both have to be named.
    ASSERT_EQ(::mkfifo(QFile::encodeName(s.dirs.root + u"/src/new.ts"_s).constData(), 0644), 0);
    const DiskChanges changes = s.copy.readBack(s.memory);
    QStringList unreadable = changes.unreadable;
    // Sorted because the comparison is about which paths are named, not about their order.
    unreadable.sort();
    EXPECT_EQ(unreadable, (QStringList{kFile, u"src/new.ts"_s}));
    EXPECT_TRUE(changes.changed.isEmpty() && changes.removed.isEmpty());
}

TEST(ReadBackWithoutStamps, FindsNothing)
{
    WorkingCopyDirs dirs;
    putFile(dirs.root, kFile, "x");
    // There is no stamp to compare with, so the result is empty even though the disk holds a file
    // that the empty list lacks.
    EXPECT_TRUE(WorkingCopy(dirs.root).readBack({}).isEmpty());
}

namespace {

// A change, the kind of list written after it, and the state that has to follow. What setAside
// holds depends on notWritten: without it, the disk's old text that was replaced; with it, the new
// text that found no place on disk.
struct WriteCase {
    const char *name;
    std::function<void(Stamped &)> change;
    ListSource source;
    QByteArray onDisk;   // what stands at the file's place after the write: its text, or "<pipe>",
                         // "<link>", "<folder>", "<missing>"
    QByteArray setAside; // the text kept in a backup folder; "" for none
    std::optional<NotWritten::Why> notWritten = {}; // kept instead of written, and why
    bool leftAsIs = false;                          // named as left as it is
};

QByteArray standingAt(const QString &root, const QString &path)
{
    struct stat info {
    };
    // lstat does not follow a link, so a link is seen as itself. A failure for whatever reason
    // counts as missing, also when a parent of the path is a plain file.
    if (::lstat(QFile::encodeName(root + u'/' + path).constData(), &info) != 0)
        return "<missing>";
    if (S_ISFIFO(info.st_mode))
        return "<pipe>";
    if (S_ISLNK(info.st_mode))
        return "<link>";
    if (S_ISDIR(info.st_mode))
        return "<folder>";
    // Reached after the pipe has been ruled out, since reading one could block.
    return fileContent(root, path);
}

void replaceByLink(Stamped &s)
{
    ASSERT_TRUE(QFile::remove(s.dirs.root + u'/' + kFile));
    // The link leads to a real file of the project, so a write through it would overwrite
    // README.md.
    putLink(s.dirs.root + u"/README.md"_s, s.dirs.root, kFile);
}

void replaceByFolder(Stamped &s)
{
    ASSERT_TRUE(QFile::remove(s.dirs.root + u'/' + kFile));
    // The file inside makes the folder, and keeps it from being an empty one that could be swapped
    // for a file without loss.
    putFile(s.dirs.root, kFile + u"/inside.ts"_s, "inside");
}

void replaceFolderByFile(Stamped &s)
{
    // The parent folder of kFile goes, and a plain file takes its name, so the path below can no
    // longer exist.
    ASSERT_TRUE(QDir(s.dirs.root + u"/src"_s).removeRecursively());
    putFile(s.dirs.root, u"src"_s, "a file where the folder was");
}

// Memory's text written and, with sent, received by the service.
void writtenHere(Stamped &s, const QByteArray &text, bool sent)
{
    s.edit(text);
    // After this write the disk and the stamp agree on the text, but the service does not have it.
    // That difference is what sent decides.
    ASSERT_TRUE(s.copy.materialize(s.memory, false));
    if (sent)
        s.copy.stamps()->with([&s](StampTable &table) { table.markSent(s.memory, table.sequence()); });
}

class StampedWrite : public ::testing::TestWithParam<WriteCase>
{
};

} // namespace

// The rule behind the cases: a list whose text equals the stamp leaves a changed disk alone, a new
// text over an unchanged disk is simply written, and a new text over a changed disk is written
// once the disk's text lies in a backup.
TEST_P(StampedWrite, NeverOverwritesAChangeMadeOnDiskUnseen)
{
    const WriteCase &c = GetParam();
    Stamped s;
    c.change(s);
    // An assertion that fails inside a change ends that function only, so the test has to stop
    // here by itself.
    if (HasFatalFailure())
        return;
    const auto written = s.copy.materialize(s.memory, false, c.source);
    ASSERT_TRUE(written) << written.error().message.toStdString();
    EXPECT_EQ(standingAt(s.dirs.root, kFile), c.onDisk);
    EXPECT_EQ(written->leftAsIs, c.leftAsIs ? QStringList{kFile} : QStringList());
    const QStringList backups = QDir(s.dirs.root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // No text set aside has to mean no backup folder either, not even an empty one.
    if (c.setAside.isEmpty()) {
        EXPECT_TRUE(backups.isEmpty());
        return;
    }
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(fileContent(s.dirs.root + u"/.qel/backup/"_s + backups.first(), kFile), c.setAside);
    EXPECT_EQ(written->backupFolder, u".qel/backup/"_s + backups.first());
    // A path is reported as replaced when the disk's text was set aside, or as not written when
    // the new text was. The other list has to be empty.
    if (c.notWritten) {
        EXPECT_EQ(written->notWritten, (QList<NotWritten>{{kFile, *c.notWritten}}));
        EXPECT_TRUE(written->replaced.isEmpty());
    } else {
        EXPECT_EQ(written->replaced, QStringList{kFile});
        EXPECT_TRUE(written->notWritten.isEmpty());
    }
}

// A Memory or Service list leaves the disk alone where its text equals the stamp. A Restore list
// does not: with that same text it brings a removed file back and replaces a changed one, whose
// text goes to a backup first.
INSTANTIATE_TEST_SUITE_P(
    Cases, StampedWrite,
    ::testing::Values(
        WriteCase{"Unchanged", [](Stamped &) {}, ListSource::Memory, "export const a = 1;\n", {}},
        WriteCase{"EditedHere",
                  [](Stamped &s) { s.edit("export const a = 2;\n"); },
                  ListSource::Memory,
                  "export const a = 2;\n",
                  {}},
        WriteCase{"ChangedOnDiskOnly",
                  [](Stamped &s) { appendTo(s.dirs.root, kFile, "// npm\n"); },
                  ListSource::Memory,
                  "export const a = 1;\n// npm\n",
                  {}},
        WriteCase{"ChangedOnBothSides",
                  [](Stamped &s) {
                      // The disk now holds two lines and the edit a third text, so both differ
                      // from the stamp. The edit wins the place and the two lines go to the
                      // backup.
                      appendTo(s.dirs.root, kFile, "// npm\n");
                      s.edit("export const a = 2;\n");
                  },
                  ListSource::Memory, "export const a = 2;\n", "export const a = 1;\n// npm\n"},
        WriteCase{"RemovedOnDiskOnly",
                  [](Stamped &s) { QFile::remove(s.dirs.root + u'/' + kFile); },
                  ListSource::Memory,
                  "<missing>",
                  {}},
        WriteCase{"RemovedOnDiskAndEditedHere",
                  [](Stamped &s) {
                      // Nothing stands on disk that could be lost, so the edit is written without
                      // a backup.
                      QFile::remove(s.dirs.root + u'/' + kFile);
                      s.edit("export const a = 2;\n");
                  },
                  ListSource::Memory,
                  "export const a = 2;\n",
                  {}},
        WriteCase{"MadeUnreadable", [](Stamped &s) { makePipe(s.dirs.root, kFile); }, ListSource::Memory, "<pipe>", {}},
        WriteCase{"MadeUnreadableAndEditedHere",
                  [](Stamped &s) {
                      // The pipe is neither replaced nor moved. The path is named in leftAsIs, and
                      // no copy of the edit is put in a backup.
                      makePipe(s.dirs.root, kFile);
                      s.edit("export const a = 2;\n");
                  },
                  ListSource::Memory,
                  "<pipe>",
                  {},
                  {},
                  true},
        WriteCase{"ALinkInItsPlace", replaceByLink, ListSource::Memory, "<link>", {}},
        WriteCase{"ALinkInItsPlaceAndEditedHere",
                  [](Stamped &s) {
                      // The link stays and is not written through. The edit goes into the backup
                      // folder instead, with Link as the reason.
                      replaceByLink(s);
                      s.edit("export const a = 2;\n");
                  },
                  ListSource::Memory, "<link>", "export const a = 2;\n", NotWritten::Why::Link},
        WriteCase{"AFolderInItsPlace", replaceByFolder, ListSource::Memory, "<folder>", {}},
        WriteCase{"AFolderInItsPlaceAndEditedHere",
                  [](Stamped &s) {
                      // The same with a folder: inside.ts would be lost if a file took its place,
                      // so the edit goes to the backup.
                      replaceByFolder(s);
                      s.edit("export const a = 2;\n");
                  },
                  ListSource::Memory, "<folder>", "export const a = 2;\n", NotWritten::Why::Folder},
        WriteCase{"AFileInItsFoldersPlaceAndEditedHere",
                  [](Stamped &s) {
                      // The disk's src is a file now, so src/app.ts counts as missing there, while
                      // below the backup folder the same path can be made for the edit.
                      replaceFolderByFile(s);
                      s.edit("export const a = 2;\n");
                  },
                  ListSource::Memory, "<missing>", "export const a = 2;\n", NotWritten::Why::FileInPath},
        WriteCase{"ServiceTextUnchangedOverADiskChange",
                  [](Stamped &s) { appendTo(s.dirs.root, kFile, "// npm\n"); },
                  ListSource::Service,
                  "export const a = 1;\n// npm\n",
                  {}},
        WriteCase{"ServiceTextOverADiskChange",
                  [](Stamped &s) {
                      // A list from the service gets no more leave than memory's: the "// npm"
                      // line was never read, so it is set aside before the new text is written.
                      appendTo(s.dirs.root, kFile, "// npm\n");
                      s.edit("export const a = 3;\n");
                  },
                  ListSource::Service, "export const a = 3;\n", "export const a = 1;\n// npm\n"},
        WriteCase{"ServiceTextOverATextNotSentYet",
                  [](Stamped &s) {
                      // Disk and stamp agree on a = 2, so nothing changed unseen, and yet the text
                      // is set aside: the service never received it, and its list with a = 3 would
                      // wipe out the one copy.
                      writtenHere(s, "export const a = 2;\n", false);
                      s.edit("export const a = 3;\n");
                  },
                  ListSource::Service, "export const a = 3;\n", "export const a = 2;\n"},
        WriteCase{"ServiceTextOverASentText",
                  [](Stamped &s) {
                      // The same steps with the text marked as sent. The service has a = 2, so it
                      // can be replaced with no backup.
                      writtenHere(s, "export const a = 2;\n", true);
                      s.edit("export const a = 3;\n");
                  },
                  ListSource::Service,
                  "export const a = 3;\n",
                  {}},
        WriteCase{"ServiceTextOverAnUnreadableFile",
                  [](Stamped &s) {
                      // As with memory's list, a pipe is left in place and named.
                      makePipe(s.dirs.root, kFile);
                      s.edit("export const a = 3;\n");
                  },
                  ListSource::Service,
                  "<pipe>",
                  {},
                  {},
                  true},
        WriteCase{"ServiceTextWhereAFolderStands",
                  [](Stamped &s) {
                      // The service's text is kept in the backup too, as an edit made here would
                      // be.
                      replaceByFolder(s);
                      s.edit("export const a = 3;\n");
                  },
                  ListSource::Service, "<folder>", "export const a = 3;\n", NotWritten::Why::Folder},
        WriteCase{"RestoreOverARemovedFile",
                  [](Stamped &s) { QFile::remove(s.dirs.root + u'/' + kFile); },
                  ListSource::Restore,
                  "export const a = 1;\n",
                  {}},
        WriteCase{"RestoreOverADiskChange", [](Stamped &s) { appendTo(s.dirs.root, kFile, "// npm\n"); },
                  ListSource::Restore, "export const a = 1;\n", "export const a = 1;\n// npm\n"},
        WriteCase{"RestoreWhereALinkStands", replaceByLink, ListSource::Restore, "<link>", "export const a = 1;\n",
                  NotWritten::Why::Link}),
    CaseName());

namespace {

// A tool that writes a file at the one moment no pass can see: after the write looked at the file
// and wrote its text beside it, just before the rename.
struct LateChange {
    const char *name;
    QString path;
    QByteArray before; // on disk when the write looks; "" for nothing
    bool batch;
};

class ChangedBeforeTheRename : public ::testing::TestWithParam<LateChange>
{
protected:
    // The hook is static and refers to a test's local variables, so one left set would reach into
    // variables that are gone.
    void TearDown() override { WorkingCopyTesting::setBeforeReplace({}); }
};

} // namespace

TEST_P(ChangedBeforeTheRename, IsKeptAsideNotOverwritten)
{
    const LateChange &c = GetParam();
    Stamped s;
    // Has to happen before the write, so that it looks at the disk and finds nothing to compare
    // with later.
    if (c.before.isEmpty())
        QFile::remove(s.dirs.root + u'/' + c.path);
    else
        ASSERT_EQ(fileContent(s.dirs.root, c.path), c.before);
    const WorkspaceFileItem mine(c.path, u"export const a = 2;\n"_s);
    // The batch writes the whole list, so the new text has to stand in it; the single write takes
    // the item itself.
    s.memory[indexOfPath(s.memory, c.path)] = mine;
    bool changed = false;
    WorkingCopyTesting::setBeforeReplace([&](const QString &path) {
        // The first call for this path gets false from the exchange and goes on to change the
        // file. Any later call gets true and returns, so the tool writes once even if the write
        // tries again. Other paths do not touch the flag, as the first half of the condition
        // already returns.
        if (path != c.path || std::exchange(changed, true))
            return;
        if (c.before.isEmpty())
            putFile(s.dirs.root, c.path, "// made by a generator\n");
        else
            appendTo(s.dirs.root, c.path, "// formatted\n");
    });
    // Both ways of writing have to meet the same late change and report it alike.
    const auto written = c.batch ? s.copy.materialize(s.memory, false) : s.copy.writeFile(mine);
    ASSERT_TRUE(written) << written.error().message.toStdString();
    ASSERT_TRUE(changed);
    EXPECT_EQ(fileContent(s.dirs.root, c.path), "export const a = 2;\n");
    EXPECT_EQ(written->replaced, QStringList{c.path});
    // The backup holds the text as it stood at the rename, not as the write first saw it: "export
    // const a = 1;" with "// formatted" below it.
    EXPECT_EQ(fileContent(s.dirs.root + u'/' + written->backupFolder, c.path),
              c.before.isEmpty() ? QByteArray("// made by a generator\n") : c.before + "// formatted\n");
}

// Each of the two ways to write meets each of the two late changes: a file that grew, and one that
// appeared where nothing was.
INSTANTIATE_TEST_SUITE_P(Cases, ChangedBeforeTheRename,
                         ::testing::Values(LateChange{"AppendedToInABatch", kFile, "export const a = 1;\n", true},
                                           LateChange{"AppendedToAlone", kFile, "export const a = 1;\n", false},
                                           LateChange{"MadeWhereNothingWasInABatch", kFile, {}, true},
                                           LateChange{"MadeWhereNothingWasAlone", kFile, {}, false}),
                         CaseName());

TEST(StampedWrite, AKeystrokeWriteKeepsAsideATextChangedOnDiskSince)
{
    Stamped s;
    appendTo(s.dirs.root, kFile, "// generator\n");
    // The single write has no list to compare with, but it checks the stamp all the same, so the
    // line added since is kept in a backup.
    const auto written = s.copy.writeFile(WorkspaceFileItem(kFile, u"export const a = 9;\n"_s));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->replaced, QStringList{kFile});
    EXPECT_EQ(fileContent(s.dirs.root, kFile), "export const a = 9;\n");
    EXPECT_EQ(fileContent(s.dirs.root + u'/' + written->backupFolder, kFile), "export const a = 1;\n// generator\n");

    // What it wrote is known: the next keystroke sets nothing aside.
    const auto next = s.copy.writeFile(WorkspaceFileItem(kFile, u"export const a = 10;\n"_s));
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->isEmpty());
}

// A write queued with memory's list before memory took a change from the disk runs after the
// take: the list's text is the older one there, and the disk keeps what memory took, a removal
// too. A list taken after the take writes memory's edit as ever.
struct TakenCase {
    // listTakenBefore picks the list and the sequence number together. removedOnDisk turns the
    // change that memory takes from an added line into a removal.
    std::string name;
    ListSource source;
    bool listTakenBefore;
    bool removedOnDisk = false;
};

class TakenIntoMemory : public ::testing::TestWithParam<TakenCase>
{
};

TEST_P(TakenIntoMemory, LeavesTheDiskToAListTakenBefore)
{
    Stamped s;
    // A copy, as s.memory is changed below while this one has to stay the way a queued write holds
    // it.
    const QList<WorkspaceFileItem> before = s.memory;
    const auto sequence = [&s] { return s.copy.stamps()->with([](StampTable &table) { return table.sequence(); }); };
    // Read before the take, so the stamp recorded by the take comes after it. This is how
    // materialize can tell that the list is older than what memory took.
    const quint64 beforeTake = sequence();
    const bool removed = GetParam().removedOnDisk;
    QByteArray taken;
    if (removed) {
        ASSERT_TRUE(QFile::remove(s.dirs.root + u'/' + kFile));
        const DiskChanges changes = s.copy.readBack(s.memory);
        ASSERT_EQ(changes.removed, QStringList{kFile});
        // Records that memory accepted the removal. Without it, an older list that still has the
        // file could not be told from one that brings it back on purpose.
        s.copy.stamps()->with([](StampTable &table) { table.recordRemovalTaken(kFile); });
        s.memory.removeAt(indexOfPath(s.memory, kFile));
        // A new file at the same path. It matters in the case where the list is taken afterwards:
        // the recorded removal must not keep it from being written.
        s.memory.append(WorkspaceFileItem(kFile, u"export const made = 2;\n"_s));
    } else {
        appendTo(s.dirs.root, kFile, "// made here\n");
        const DiskChanges changes = s.copy.readBack(s.memory);
        ASSERT_EQ(pathsOf(changes.changed), QStringList{kFile});
        const DiskFile &found = changes.changed.first();
        // Recorded with the stat and the time that belong to the read that found the text, not
        // with fresh ones, which might describe a later state of the file.
        s.copy.stamps()->with([&found, &changes](StampTable &table) {
            table.recordTaken(found.file.path(), found.stat, changes.seenNs, found.file.contentUtf8());
        });
        taken = found.file.contentUtf8();
        // The edit goes beyond what was taken, so a list taken after it has something new to
        // write.
        s.edit(taken + "// typed after\n");
    }

    const bool takenBefore = GetParam().listTakenBefore;
    // List and number have to be of the same age. The old list says "export const a = 1;" while
    // the disk also has "// made here", which has to stay; the later list adds "// typed after"
    // and is written.
    const auto written = s.copy.materialize(takenBefore ? before : s.memory, false, GetParam().source,
                                            takenBefore ? beforeTake : sequence());
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->isEmpty()) << "nothing is set aside";
    const QByteArray memorys = s.memory.at(indexOfPath(s.memory, kFile)).contentUtf8();
    // For an older list the disk keeps what memory took: no file after a removal, otherwise the
    // taken text. For a later list it holds memory's text.
    EXPECT_EQ(fileContent(s.dirs.root, kFile), takenBefore ? (removed ? "<missing>" : taken) : memorys);
}

INSTANTIATE_TEST_SUITE_P(Lists, TakenIntoMemory,
                         ::testing::Values(TakenCase{"MemorysBefore", ListSource::Memory, true},
                                           TakenCase{"PulledBefore", ListSource::Service, true},
                                           TakenCase{"MemorysAfter", ListSource::Memory, false},
                                           TakenCase{"MemorysBeforeARemoval", ListSource::Memory, true, true},
                                           TakenCase{"PulledBeforeARemoval", ListSource::Service, true, true},
                                           TakenCase{"MemorysAfterARemovalAndANewFile", ListSource::Memory, false,
                                                     true}),
                         CaseName());

// A revert's text for a file a tool removed since it was read, the text that file held, which
// the disk then refuses: memory keeps the text, and no pass over the disk after it takes that
// removal over it.
TEST(StampedRevert, ATextTheDiskRefusedWhereAFileWasRemovedLeavesNoRemovalToReadBack)
{
    Stamped s;
    ASSERT_TRUE(QFile::remove(s.dirs.root + u'/' + kFile));
    {
        // The fault answers writes with ENOSPC, as a full disk does, until the block ends, so the
        // pass below meets a working disk again.
        const ScopedWriteFault full([](const QString &) { return ENOSPC; });
        const auto written = s.copy.materialize(s.memory, false, ListSource::Restore);
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().failedFiles.contains(kFile));
    }
    EXPECT_EQ(fileContent(s.dirs.root, kFile), "<missing>");
    // Memory holds the very text the old stamp stands for, and the file is missing. With that
    // stamp still in force this would look like the case Removed, and the reverted text would be
    // dropped from memory.
    EXPECT_TRUE(s.copy.readBack(s.memory).removed.isEmpty());
}

// A read may meet the old bytes in the same tick as a change that leaves them the size they were,
// and stat the file after it: however late the read is taken, its stamp vouches for no more than
// the moment it began, so the next pass reads the file again.
TEST(StampedRead, FindsASameTickChangeHoweverLateTheReadIsTaken)
{
    Stamped s;
    const QByteArray before = fileContent(s.dirs.root, kFile);
    // Another text of the same 20 bytes, so the size cannot give the change away.
    putFile(s.dirs.root, kFile, "export const b = 2;\n");
    const std::optional<DiskStat> after = DiskStat::of(s.dirs.root + u'/' + kFile);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size, before.size());
    // Waits until the stat is too old to be doubted for its own sake. From then on, the time at
    // which the read began is the one thing that can still send the next pass to the bytes.
    ASSERT_TRUE(waitUntil([&after] { return !after->isRacyAt(fileClockNowNs()); }, std::chrono::seconds(10)));

    // Pairs the old bytes with the stat taken after the change, and gives the moment of that
    // change as the start of the read. Size and times match the disk, so a stamp trusted on those
    // alone would hide the new text.
    s.copy.noteTaken({WorkspaceFileItem::fromUtf8(kFile, before)}, {{kFile, *after}}, after->lastChangeNs());
    const DiskChanges changes = s.copy.readBack(s.memory);
    ASSERT_EQ(pathsOf(changes.changed), QStringList{kFile});
    EXPECT_EQ(changes.changed.first().file.contentUtf8(), "export const b = 2;\n");
}

// The pull reads the whole working copy for its merge first: a read moves no stamp, so the change
// is still told apart from the service's text at the write and taken in by the pass after it.
TEST(StampedPull, AReadBeforeItLeavesAChangeMadeOnDiskToBeTakenIn)
{
    Stamped s;
    appendTo(s.dirs.root, kFile, "// made here\n");
    const ProjectRead merged = s.copy.readProject();
    // The whole read does see both files, the changed one among them, but it must not record that
    // it did.
    ASSERT_EQ(merged.files.size(), 2);
    // The service's list holds the text this program last saw there.
    ASSERT_TRUE(s.copy.materialize(s.memory, false, ListSource::Service));
    EXPECT_EQ(fileContent(s.dirs.root, kFile), "export const a = 1;\n// made here\n");
    const DiskChanges changes = s.copy.readBack(s.memory);
    ASSERT_EQ(pathsOf(changes.changed), QStringList{kFile});
    EXPECT_EQ(changes.changed.first().file.contentUtf8(), "export const a = 1;\n// made here\n");
    // This holds as well when the folder was never made.
    EXPECT_TRUE(QDir(s.dirs.root + u"/.qel/backup"_s).isEmpty());
}

// A file made while the service worked, in a folder no prune touches or with a name it passes
// over, is not in memory's list: the pass over the disk takes it in, whatever its stamp says.
TEST(StampedPull, FilesMemoryDoesNotListAreTakenInWhereverTheyLie)
{
    Stamped s;
    putFile(s.dirs.root, u"lib/made_here.dart"_s, "// made");
    putFile(s.dirs.root, u"notes.txt"_s, "notes");
    // Stamped as a read once stamped every file it met.
    const ProjectRead read = s.copy.readProject();
    // Gives both files a stamp that matches the disk. The stamps say nothing changed, but memory's
    // list lacks the two paths, and that has to be enough to report them.
    s.copy.noteTaken(read.files, read.stats, read.seenNs);
    const DiskChanges changes = s.copy.readBack(s.memory);
    QStringList taken = pathsOf(changes.changed);
    taken.sort();
    EXPECT_EQ(taken, (QStringList{u"lib/made_here.dart"_s, u"notes.txt"_s}));
}

TEST(StampedPrune, KeepsWhatTheServiceHasNotReceivedAndMovesWhatItHas)
{
    Stamped s;
    putFile(s.dirs.root, u"src/sent.ts"_s, "sent");
    // Reads sent.ts into memory and stamps it, so that the mark below covers it. The file made
    // later stays without a stamp.
    s.takeRead();
    // A backup carried every file read so far.
    s.copy.stamps()->with([&s](StampTable &table) { table.markSent(s.memory, table.sequence()); });
    putFile(s.dirs.root, u"src/made_since.ts"_s, "made");
    // This file was marked as sent with its earlier text, and the disk now holds more than the
    // service received.
    appendTo(s.dirs.root, kFile, "// changed since\n");

    // The service's list lacks all three.
    const auto written = s.copy.materialize({{u"README.md"_s, u"# App\n"_s}}, true, ListSource::Service);
    ASSERT_TRUE(written);
    // The one file whose text on disk is what the service received. Of the two that stay, one was
    // never sent and the other has changed since.
    EXPECT_EQ(written->moved, QStringList{u"src/sent.ts"_s});
    EXPECT_TRUE(isFileAt(s.dirs.root, u"src/made_since.ts"_s));
    EXPECT_EQ(fileContent(s.dirs.root, kFile), "export const a = 1;\n// changed since\n");
    EXPECT_EQ(fileContent(s.dirs.root + u'/' + written->backupFolder, u"src/sent.ts"_s), "sent");
    // What stayed joins memory at the next pass, as new files do.
    QStringList joining = pathsOf(s.copy.readBack({{u"README.md"_s, u"# App\n"_s}}).changed);
    // Read against the service's shorter list, as memory would hold it after the pull, so both
    // files that stayed show up as new.
    joining.sort();
    EXPECT_EQ(joining, (QStringList{kFile, u"src/made_since.ts"_s}));
}

// A backup that went through marks at the service only the texts it carried, whatever went on
// while it was on its way: the service's text of a pull then replaces those alone, and a text
// the disk took since, or one the backup never carried, is set aside first.
struct SentCase {
    // setAside tells whether the pull has to put the disk's text in a backup before it writes its
    // own.
    std::string name;
    // While the list is on its way: the disk changes, or the list is not what the disk holds.
    std::function<void(Stamped &, QList<WorkspaceFileItem> &)> meanwhile;
    bool setAside;
};

// googletest finds this by its name and prints the case's name in place of the raw bytes of the
// struct.
void PrintTo(const SentCase &c, std::ostream *out)
{
    *out << c.name;
}

class SentMark : public ::testing::TestWithParam<SentCase>
{
};

TEST_P(SentMark, LetsAPullReplaceOnlyWhatTheBackupCarried)
{
    Stamped s;
    s.edit("export const a = 2;\n");
    ASSERT_TRUE(s.copy.materialize(s.memory, false));
    // The list as the backup carries it. It is a copy, so a later edit of memory does not reach
    // it, and a case may alter it alone.
    QList<WorkspaceFileItem> sent = s.memory;
    GetParam().meanwhile(s, sent);
    // An assertion that fails in the case's function returns from that function only.
    if (HasFatalFailure())
        return;
    // Every stamp so far was taken before the backup's reply.
    s.copy.stamps()->with([&sent](StampTable &table) { table.markSent(sent, table.sequence()); });

    // Read before the pull, which replaces it. This is the text the backup folder has to hold
    // afterwards.
    const QByteArray before = fileContent(s.dirs.root, kFile);
    const auto written = s.copy.materialize(
        {WorkspaceFileItem(kFile, u"export const a = 3;\n"_s), WorkspaceFileItem(u"README.md"_s, u"# App\n"_s)}, false,
        ListSource::Service);
    ASSERT_TRUE(written);
    EXPECT_EQ(fileContent(s.dirs.root, kFile), "export const a = 3;\n");
    EXPECT_EQ(written->replaced.contains(kFile), GetParam().setAside);
    if (GetParam().setAside) {
        EXPECT_EQ(fileContent(s.dirs.root + u'/' + written->backupFolder, kFile), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SentMark,
    ::testing::Values(SentCase{"the_text_it_carried", [](Stamped &, QList<WorkspaceFileItem> &) {}, false},
                      SentCase{"a_text_typed_while_it_was_on_its_way",
                               [](Stamped &s, QList<WorkspaceFileItem> &) {
                                   // The stamp moves on to the typed text while the list still
                                   // carries "export const a = 2;". The sequence number covers
                                   // that stamp too, so the texts have to differ for the mark to
                                   // pass it over.
                                   s.edit("export const a = 2; // typed\n");
                                   ASSERT_TRUE(s.copy.materialize(s.memory, false));
                               },
                               true},
                      SentCase{"a_file_it_did_not_carry",
                               [](Stamped &, QList<WorkspaceFileItem> &sent) {
                                   // The disk and the stamp stay as they were, but a list without
                                   // this path proves nothing about its text, so the file stays
                                   // unsent.
                                   sent.removeIf([](const WorkspaceFileItem &file) { return file.path() == kFile; });
                               },
                               true}),
    CaseName());

TEST(StampedRevert, KeepsAsideTheTextsTheServiceNeverReceived)
{
    Stamped s;
    putFile(s.dirs.root, u"src/made.ts"_s, "made");
    appendTo(s.dirs.root, kFile, "// changed\n");
    // The snapshot has the text last stamped for kFile. A pull with that text would leave the
    // changed disk alone, but a revert puts the snapshot's text in place and sets the disk's
    // aside.
    const QList<WorkspaceFileItem> snapshot{{kFile, u"export const a = 1;\n"_s}, {u"README.md"_s, u"# App\n"_s}};
    const auto restored = s.copy.restore(snapshot);
    ASSERT_TRUE(restored);
    const SetAsideFiles &aside = *restored;
    // A file the snapshot lacks moves out whole, while one it has is replaced and its old text
    // kept. The two are reported in separate lists.
    EXPECT_EQ(aside.moved, QStringList{u"src/made.ts"_s});
    EXPECT_EQ(aside.replaced, QStringList{kFile});
    EXPECT_EQ(fileContent(s.dirs.root, kFile), "export const a = 1;\n");
    EXPECT_EQ(fileContent(s.dirs.root + u'/' + aside.backupFolder, kFile), "export const a = 1;\n// changed\n");
    // Both parts of the note name the same folder: one revert puts all it sets aside into a single
    // backup.
    EXPECT_EQ(setAsideNote(aside), u"moved 1 file(s) the snapshot lacks to "_s + aside.backupFolder
                                       + u": src/made.ts · kept the text on disk of src/app.ts in "_s
                                       + aside.backupFolder);
}
