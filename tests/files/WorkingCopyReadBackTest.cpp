// A working copy with stamps: the disk read back against what was last read or written, and
// writes that look at the disk first.
#include "FilesTestSupport.h"

#include "support/TestCases.h"
#include "workspace/files/WorkingCopy.h"

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const QString kFile = u"src/app.ts"_s;

// A stamped working copy holding one file, read once as a load reads it, and memory's list.
struct Stamped {
    WorkingCopyDirs dirs;
    WorkingCopy copy{dirs.root, std::make_shared<DiskStamps>()};
    QList<WorkspaceFileItem> memory;

    Stamped()
    {
        putFile(dirs.root, kFile, "export const a = 1;\n");
        putFile(dirs.root, u"README.md"_s, "# App\n");
        memory = copy.readProject().files;
    }

    void edit(const QByteArray &text) { memory[indexOfPath(memory, kFile)] = WorkspaceFileItem::fromUtf8(kFile, text); }
};

void appendTo(const QString &root, const QString &path, const QByteArray &text)
{
    QFile file(root + u'/' + path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(text);
}

void makePipe(const QString &root, const QString &path)
{
    ASSERT_TRUE(QFile::remove(root + u'/' + path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + u'/' + path).constData(), 0644), 0);
}

QStringList pathsOf(const QList<DiskFile> &files)
{
    QStringList paths;
    for (const DiskFile &file : files)
        paths.append(file.file.path());
    return paths;
}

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
                         QFile::remove(s.dirs.root + u'/' + kFile);
                         QFile::remove(s.dirs.root + u"/README.md"_s);
                     },
                     {},
                     {},
                     {}},
        ReadBackCase{"AppendedWhileMemoryWasEdited",
                     [](Stamped &s) {
                         appendTo(s.dirs.root, kFile, "// more\n");
                         s.edit("export const a = 2;\n");
                     },
                     {},
                     {},
                     {kFile}},
        ReadBackCase{"RemovedWhileMemoryWasEdited",
                     [](Stamped &s) {
                         QFile::remove(s.dirs.root + u'/' + kFile);
                         s.edit("export const a = 2;\n");
                     },
                     {},
                     {},
                     {kFile}},
        ReadBackCase{"AppendedToWhatMemoryHasAlready",
                     [](Stamped &s) {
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
    putFile(s.dirs.root, u"src/new.ts"_s, "n");
    putFile(s.dirs.root, u"src/deep/below.ts"_s, "b");
    putFile(s.dirs.root, u"other.ts"_s, "o");
    QFile::remove(s.dirs.root + u"/README.md"_s);
    const DiskChanges changes = s.copy.readBack(s.memory, u"src"_s);
    EXPECT_EQ(pathsOf(changes.changed), QStringList{u"src/new.ts"_s});
    EXPECT_TRUE(changes.removed.isEmpty());
}

TEST(ReadBackWithoutStamps, FindsNothing)
{
    WorkingCopyDirs dirs;
    putFile(dirs.root, kFile, "x");
    EXPECT_TRUE(WorkingCopy(dirs.root).readBack({}).isEmpty());
}

namespace {

struct WriteCase {
    const char *name;
    std::function<void(Stamped &)> change;
    ListSource source;
    QByteArray onDisk;   // the file's text after the write; "<pipe>" for the pipe left as it was
    QByteArray setAside; // the text kept in a backup folder; "" for none
    bool fails = false;  // the write reports that it left the file
};

class StampedWrite : public ::testing::TestWithParam<WriteCase>
{
};

} // namespace

TEST_P(StampedWrite, NeverOverwritesAChangeMadeOnDiskUnseen)
{
    const WriteCase &c = GetParam();
    Stamped s;
    c.change(s);
    const auto written = s.copy.materialize(s.memory, false, c.source);
    EXPECT_EQ(!written, c.fails);
    struct stat info {
    };
    const bool pipe =
        ::lstat(QFile::encodeName(s.dirs.root + u'/' + kFile).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    EXPECT_EQ(pipe ? QByteArray("<pipe>") : fileContent(s.dirs.root, kFile), c.onDisk);
    const QStringList backups = QDir(s.dirs.root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (c.setAside.isEmpty()) {
        EXPECT_TRUE(backups.isEmpty());
        return;
    }
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(fileContent(s.dirs.root + u"/.qel/backup/"_s + backups.first(), kFile), c.setAside);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->replaced, QStringList{kFile});
    EXPECT_EQ(written->backupFolder, u".qel/backup/"_s + backups.first());
}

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
                      QFile::remove(s.dirs.root + u'/' + kFile);
                      s.edit("export const a = 2;\n");
                  },
                  ListSource::Memory,
                  "export const a = 2;\n",
                  {}},
        WriteCase{"MadeUnreadable", [](Stamped &s) { makePipe(s.dirs.root, kFile); }, ListSource::Memory, "<pipe>", {}},
        WriteCase{"MadeUnreadableAndEditedHere",
                  [](Stamped &s) {
                      makePipe(s.dirs.root, kFile);
                      s.edit("export const a = 2;\n");
                  },
                  ListSource::Memory,
                  "<pipe>",
                  {},
                  true},
        WriteCase{"ServiceTextOverADiskChange",
                  [](Stamped &s) {
                      appendTo(s.dirs.root, kFile, "// npm\n");
                      s.edit("export const a = 3;\n");
                  },
                  ListSource::Service,
                  "export const a = 1;\n// npm\n",
                  {}},
        WriteCase{"RestoreOverARemovedFile",
                  [](Stamped &s) { QFile::remove(s.dirs.root + u'/' + kFile); },
                  ListSource::Restore,
                  "export const a = 1;\n",
                  {}},
        WriteCase{"RestoreOverADiskChange", [](Stamped &s) { appendTo(s.dirs.root, kFile, "// npm\n"); },
                  ListSource::Restore, "export const a = 1;\n", "export const a = 1;\n// npm\n"}),
    CaseName());

TEST(StampedWrite, AKeystrokeWriteKeepsAsideATextChangedOnDiskSince)
{
    Stamped s;
    appendTo(s.dirs.root, kFile, "// generator\n");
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

TEST(StampedPull, KeepsAChangeMadeHereInPlaceForTheNextPassToTakeIn)
{
    Stamped s;
    appendTo(s.dirs.root, kFile, "// made here\n");
    s.edit("export const a = 3;\n"); // the service's text
    ASSERT_TRUE(s.copy.materialize(s.memory, false, ListSource::Service));
    const DiskChanges changes = s.copy.readBack(s.memory);
    EXPECT_EQ(pathsOf(changes.changed), QStringList{kFile});
    EXPECT_TRUE(changes.conflicting.isEmpty());
    ASSERT_EQ(changes.changed.size(), 1);
    EXPECT_EQ(changes.changed.first().file.contentUtf8(), "export const a = 1;\n// made here\n");
}

TEST(StampedPrune, KeepsWhatTheServiceHasNotReceivedAndMovesWhatItHas)
{
    Stamped s;
    putFile(s.dirs.root, u"src/sent.ts"_s, "sent");
    s.memory = s.copy.readProject().files;
    // A backup carried every file read so far.
    s.copy.stamps()->with([](StampTable &table) { table.markSentUpTo(table.sequence()); });
    putFile(s.dirs.root, u"src/made_since.ts"_s, "made");
    appendTo(s.dirs.root, kFile, "// changed since\n");

    // The service's list lacks all three.
    const auto written = s.copy.materialize({{u"README.md"_s, u"# App\n"_s}}, true, ListSource::Service);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->moved, QStringList{u"src/sent.ts"_s});
    EXPECT_TRUE(isFileAt(s.dirs.root, u"src/made_since.ts"_s));
    EXPECT_EQ(fileContent(s.dirs.root, kFile), "export const a = 1;\n// changed since\n");
    EXPECT_EQ(fileContent(s.dirs.root + u'/' + written->backupFolder, u"src/sent.ts"_s), "sent");
    // What stayed joins memory at the next pass, as new files do.
    QStringList joining = pathsOf(s.copy.readBack({{u"README.md"_s, u"# App\n"_s}}).changed);
    joining.sort();
    EXPECT_EQ(joining, (QStringList{kFile, u"src/made_since.ts"_s}));
}

TEST(StampedRevert, KeepsAsideTheTextsTheServiceNeverReceived)
{
    Stamped s;
    putFile(s.dirs.root, u"src/made.ts"_s, "made");
    appendTo(s.dirs.root, kFile, "// changed\n");
    const QList<WorkspaceFileItem> snapshot{{kFile, u"export const a = 1;\n"_s}, {u"README.md"_s, u"# App\n"_s}};
    const SetAsideFiles aside = s.copy.setAsideForRevert(snapshot);
    EXPECT_EQ(aside.moved, QStringList{u"src/made.ts"_s});
    EXPECT_EQ(aside.replaced, QStringList{kFile});
    ASSERT_TRUE(s.copy.materialize(snapshot, false, ListSource::Restore));
    EXPECT_EQ(fileContent(s.dirs.root, kFile), "export const a = 1;\n");
    EXPECT_EQ(fileContent(s.dirs.root + u'/' + aside.backupFolder, kFile), "export const a = 1;\n// changed\n");
    EXPECT_EQ(setAsideNote(aside), u"moved 1 file(s) the service's copy lacks to "_s + aside.backupFolder
                                       + u": src/made.ts · kept the text on disk of src/app.ts in "_s
                                       + aside.backupFolder);
}
