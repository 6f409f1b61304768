/*
 * Drives a WorkingCopy against real folders, links and files: a test lays out a disk state, makes
 * a call, then compares both the returned result and the bytes left on disk. A text whose place is
 * taken, or a link inside the root, is a success that lists the path in notWritten and keeps the
 * text in a backup folder below the root. A refused path or a failed disk write is an error with a
 * kind, and it may also carry failedFiles and setAside. Whole lists go through materialize and
 * tolerate entries that a lone writeFile refuses. The last tests cover how text maps to UTF-8
 * bytes and back.
 */
#include "FilesTestSupport.h"

#include "support/FileSizeLimit.h"

#include "workspace/files/WorkingCopy.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>

#include <sys/stat.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

using Kind = WorkingCopyError::Kind;

// The members depend on their order: root and copy are both initialized from dirs, so dirs has to
// be declared first. GoogleTest builds a new fixture for each test, so no disk state passes from
// one to the next.
class WorkingCopyWrite : public ::testing::Test
{
protected:
    WorkingCopyDirs dirs;
    const QString &root = dirs.root;
    const WorkingCopy copy{dirs.root};
};

TEST_F(WorkingCopyWrite, CreatesTheRootAndWritesFilesAsUtf8)
{
    // The parent "new" is not made here either, so an empty list has to create both levels of the
    // root.
    const WorkingCopy fresh(dirs.base.path() + u"/new/copy"_s);
    ASSERT_TRUE(fresh.materialize({}, false));
    EXPECT_TRUE(isFolderAt(dirs.base.path(), u"new/copy"_s));

    // The leading "./" is dropped, so the first entry lands at lib/main.dart. The é is one
    // character in memory and the two bytes C3 A9 on disk.
    ASSERT_TRUE(copy.materialize({{u"./lib/main.dart"_s, u"// é"_s}, {u"src/deep/a.ts"_s, u"a"_s}}, false));
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), "// \xC3\xA9");
    EXPECT_EQ(fileContent(root, u"src/deep/a.ts"_s), "a");
}

// An entry's kind depends on the whole list, not on its text alone: a blank entry with another
// entry below it is a folder, and so is a path that ends in a slash.
TEST_F(WorkingCopyWrite, EntriesOthersLieBelowBecomeFoldersAndAFileInTheirWayStays)
{
    putFile(root, u"lib"_s, "a plain file where the folder belongs");
    // "src" comes after src/app.ts and still counts as a folder, so the order of the list does not
    // matter. "lib" has lib/main.dart below it, so its single space is not written over the plain
    // file put there first.
    const auto written = copy.materialize({{u"lib/main.dart"_s, u"main"_s},
                                           {u"lib"_s, u" "_s},
                                           {u"ios"_s, QString()},
                                           {u"docs/"_s, QString()},
                                           {u"src/app.ts"_s, u"app"_s},
                                           {u"src"_s, QString()},
                                           {u"LICENSE"_s, QString()}},
                                          false);
    // A text that had to be kept aside does not turn the result into an error, so a caller has to
    // look at notWritten as well.
    ASSERT_TRUE(written);
    EXPECT_TRUE(isFolderAt(root, u"docs"_s));
    EXPECT_TRUE(isFolderAt(root, u"src"_s));
    EXPECT_EQ(fileContent(root, u"src/app.ts"_s), "app");
    // A blank file without an extension, or named as a folder often is, is a file here: the
    // lists written hold files only.
    EXPECT_TRUE(isFileAt(root, u"LICENSE"_s));
    EXPECT_TRUE(isFileAt(root, u"ios"_s));
    // What stands on disk wins: the file stays, and the text that would go below it is kept.
    EXPECT_EQ(fileContent(root, u"lib"_s), "a plain file where the folder belongs");
    // Only lib/main.dart is reported. The blank "lib" entry stood for a folder and carried no text
    // that could be lost.
    EXPECT_EQ(written->notWritten, (QList<NotWritten>{{u"lib/main.dart"_s, NotWritten::Why::FileInPath}}));
    EXPECT_EQ(fileContent(root + u'/' + written->backupFolder, u"lib/main.dart"_s), "main");
}

TEST_F(WorkingCopyWrite, OneFileThatCannotBeWrittenKeepsNoOtherFromTheDisk)
{
    // The middle name has 303 characters, above the 255 that common file systems allow, so its
    // write fails. z.ts comes after it to show that the batch goes on past the failure.
    const auto written =
        copy.materialize({{u"a.ts"_s, u"a"_s}, {QString(300, u'n') + u".ts"_s, u"x"_s}, {u"z.ts"_s, u"z"_s}}, false);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, Kind::Failed);
    EXPECT_EQ(fileContent(root, u"a.ts"_s), "a");
    EXPECT_EQ(fileContent(root, u"z.ts"_s), "z");
}

// What a write set aside before another file failed is named with the failure, not lost with it.
TEST_F(WorkingCopyWrite, AWriteThatFailsNamesWhatItSetAsideBefore)
{
    // Unlike the fixture's copy, this one is given DiskStamps. The same instance has to do both
    // writes, so that the second can tell that a.ts changed in between.
    const WorkingCopy stamped(root, std::make_shared<DiskStamps>());
    ASSERT_TRUE(stamped.materialize({{u"a.ts"_s, u"a"_s}}, false));
    // This goes straight to the disk, past the working copy, as another program's edit would.
    putFile(root, u"a.ts"_s, "changed on disk");

    const auto written =
        stamped.materialize({{u"a.ts"_s, u"changed here"_s}, {QString(300, u'n') + u".ts"_s, u"x"_s}}, false);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().setAside.replaced, QStringList{u"a.ts"_s});
    EXPECT_TRUE(written.error().message.contains(u"kept the text on disk of a.ts"_s))
        << written.error().message.toStdString();
    // The new text still takes the place of a.ts; the text it replaced is found only in the backup
    // folder that the error names.
    EXPECT_EQ(fileContent(root, u"a.ts"_s), "changed here");
    EXPECT_EQ(fileContent(root + u'/' + written.error().setAside.backupFolder, u"a.ts"_s), "changed on disk");
}

// The names in a folder, hidden ones included.
QStringList namesIn(const QString &folder)
{
    // Hidden names are listed because a leftover temporary file may start with a dot. Sorting by
    // name gives a fixed order to compare with.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A disk that refuses some writes (a full one): each file it could not take is named with why, the
// others are written, and what the disk held stays.
TEST_F(WorkingCopyWrite, AWriteTheDiskRefusesNamesEachFileItCouldNotTake)
{
    putFile(root, u"lib/b.dart"_s, "old b");
    // The callback answers for each path with an errno value, or 0 to let the write through. The
    // fault lasts until the end of the test, so it also meets the single write further down.
    const ScopedWriteFault full([](const QString &path) { return path.contains(u"/lib/"_s) ? ENOSPC : 0; });
    const auto written = copy.materialize(
        {{u"a.ts"_s, u"a"_s}, {u"lib/b.dart"_s, u"new b"_s}, {u"lib/c.dart"_s, u"c"_s}, {u"z.ts"_s, u"z"_s}}, false);
    ASSERT_FALSE(written);
    QStringList failed = written.error().failedFiles.keys();
    // Sorted so that the comparison does not rest on the order in which the container hands out
    // its keys.
    failed.sort();
    EXPECT_EQ(failed, (QStringList{u"lib/b.dart"_s, u"lib/c.dart"_s}));
    const QString why = written.error().failedFiles.value(u"lib/b.dart"_s);
    // The reason has to name the file and end with the system's own text for ENOSPC.
    EXPECT_TRUE(why.contains(u"lib/b.dart"_s) && why.endsWith(u": No space left on device"_s)) << why.toStdString();
    EXPECT_EQ(fileContent(root, u"a.ts"_s), "a");
    EXPECT_EQ(fileContent(root, u"z.ts"_s), "z");
    EXPECT_EQ(fileContent(root, u"lib/b.dart"_s), "old b");
    EXPECT_FALSE(existsAt(root, u"lib/c.dart"_s));
    EXPECT_EQ(namesIn(root + u"/lib"_s), QStringList{u"b.dart"_s}) << "nothing half-written beside it";

    // A single write reports through the same failedFiles map as a batch, so callers can handle
    // both alike.
    const auto one = copy.writeFile({u"lib/b.dart"_s, u"newer b"_s});
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().failedFiles.keys(), QStringList{u"lib/b.dart"_s});
    EXPECT_EQ(fileContent(root, u"lib/b.dart"_s), "old b");
}

TEST_F(WorkingCopyWrite, TheWriteOnCloseNamesEveryTextThatReachedNoFile)
{
    putFile(root, u"lib/b.dart"_s, "old b");
    // A pipe where a file stands that cannot be read here: its text would go to a backup folder.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + u"/lib/pipe.dart"_s).constData(), 0644), 0);
    // Each path is refused here, the backup folder's too. The text for the pipe therefore has no
    // place left to go and must show up as failed, not as set aside.
    const ScopedWriteFault full([](const QString &) { return ENOSPC; });
    const auto written = copy.writeOnClose({{u"lib/b.dart"_s, u"new b"_s}, {u"lib/pipe.dart"_s, u"typed"_s}});
    ASSERT_FALSE(written);
    QStringList failed = written.error().failedFiles.keys();
    failed.sort();
    // The pipe's text is listed under the path it was meant for, not under a path in a backup.
    EXPECT_EQ(failed, (QStringList{u"lib/b.dart"_s, u"lib/pipe.dart"_s}));
    EXPECT_EQ(fileContent(root, u"lib/b.dart"_s), "old b");
}

TEST_F(WorkingCopyWrite, ABatchCutShortBetweenTwoFilesLeavesEachFileWholeAndNothingBeside)
{
    putFile(root, u"lib/a.dart"_s, "old a");
    putFile(root, u"lib/b.dart"_s, "old b");
    // All ASCII, so 200000 characters are 200000 bytes, well over the limit of 64 * 1024 = 65536
    // set below, while "new a" takes 5 bytes and fits.
    const QString large(200000, u'b');
    {
        // The inner block bounds the life of the limit, so that it covers the batch and nothing
        // after it.
        const FileSizeLimit limit(64 * 1024);
        const auto written = copy.materialize(
            {{u"lib/a.dart"_s, u"new a"_s}, {u"lib/b.dart"_s, large}, {u"lib/c.dart"_s, large}}, false);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind, Kind::Failed);
    }
    // The three files show the three outcomes: a.dart was replaced before the failure, b.dart
    // keeps its whole old text, and c.dart, which did not exist, is not left behind in part.
    EXPECT_EQ(fileContent(root, u"lib/a.dart"_s), "new a");
    EXPECT_EQ(fileContent(root, u"lib/b.dart"_s), "old b");
    EXPECT_FALSE(existsAt(root, u"lib/c.dart"_s));
    // The exact list of names also rules out a half-written temporary file beside the two.
    EXPECT_EQ(namesIn(root + u"/lib"_s), (QStringList{u"a.dart"_s, u"b.dart"_s}));
}

TEST_F(WorkingCopyWrite, ABatchReplacesFilesKeepingTheirMode)
{
    putFile(root, u"tool/run.sh"_s, "old");
    // Access for the owner alone, with the execute bit, is unlike what a newly created file
    // normally gets, so a replacement that forgot to copy the mode would show.
    ASSERT_TRUE(
        QFile::setPermissions(root + u"/tool/run.sh"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(copy.materialize({{u"tool/run.sh"_s, u"new"_s}}, false));
    EXPECT_EQ(fileContent(root, u"tool/run.sh"_s), "new");
    // Qt also reports what the current user may do, in the User flags. They are masked out so that
    // the comparison covers the owner, group and other bits, and shows that group and others
    // gained nothing.
    const QFile::Permissions userFlags = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    EXPECT_EQ(QFile::permissions(root + u"/tool/run.sh"_s) & ~userFlags,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(namesIn(root + u"/tool"_s), QStringList{u"run.sh"_s});
}

// A link stays as the user made it, and nothing is written where it leads: the text that would
// have gone there is kept in a backup folder, named.
TEST_F(WorkingCopyWrite, NothingIsWrittenThroughALinkInsideAndItsTextIsKeptAside)
{
    putFile(root, u"docs/intro.md"_s, "intro");
    // Both links lead to places inside the root: README.md to a file and alias to a folder. The
    // list below thus meets a link as the last part of a path and as a parent of it.
    putLink(root + u"/docs/intro.md"_s, root, u"README.md"_s);
    putFolder(root, u"real"_s);
    putLink(root + u"/real"_s, root, u"alias"_s);

    const auto written = copy.materialize(
        {{u"README.md"_s, u"the old readme"_s}, {u"alias/a.ts"_s, u"a"_s}, {u"ok.ts"_s, u"ok"_s}}, false);
    // A link that stays inside the root is a conflict and not a refusal, so the call succeeds and
    // the remaining file is written.
    ASSERT_TRUE(written);
    EXPECT_TRUE(QFileInfo(root + u"/README.md"_s).isSymLink());
    EXPECT_EQ(fileContent(root, u"docs/intro.md"_s), "intro");
    EXPECT_FALSE(existsAt(root, u"real/a.ts"_s));
    EXPECT_EQ(fileContent(root, u"ok.ts"_s), "ok");
    EXPECT_EQ(written->notWritten,
              (QList<NotWritten>{{u"README.md"_s, NotWritten::Why::Link}, {u"alias/a.ts"_s, NotWritten::Why::Link}}));
    const QString backup = root + u'/' + written->backupFolder;
    EXPECT_EQ(fileContent(backup, u"README.md"_s), "the old readme");
    EXPECT_EQ(fileContent(backup, u"alias/a.ts"_s), "a");
    // Paths that share a reason are joined into one phrase with a single mention of the backup
    // folder and the reason.
    EXPECT_TRUE(setAsideNote(*written).contains(u"README.md, alias/a.ts in "_s + written->backupFolder
                                                + u" (a link stands there)"_s))
        << setAsideNote(*written).toStdString();

    // One file on its own the same.
    const auto single = copy.writeFile({u"README.md"_s, u"typed"_s});
    ASSERT_TRUE(single);
    EXPECT_EQ(single->notWritten, (QList<NotWritten>{{u"README.md"_s, NotWritten::Why::Link}}));
    EXPECT_EQ(fileContent(root, u"docs/intro.md"_s), "intro");
}

TEST_F(WorkingCopyWrite, AFileWhoseLocationIsAFolderIsKeptAsideAndTheFolderStays)
{
    putFile(root, u"notes.md/inside.txt"_s, "kept");
    // Pruning is on, and still inside.txt stays, although the list does not name it and has a file
    // entry at its folder's path.
    const auto written = copy.materialize({{u"notes.md"_s, u"text"_s}, {u"other.md"_s, u"o"_s}}, true);
    ASSERT_TRUE(written);
    EXPECT_TRUE(isFolderAt(root, u"notes.md"_s));
    EXPECT_EQ(fileContent(root, u"notes.md/inside.txt"_s), "kept");
    EXPECT_EQ(fileContent(root, u"other.md"_s), "o");
    EXPECT_EQ(written->notWritten, (QList<NotWritten>{{u"notes.md"_s, NotWritten::Why::Folder}}));
    EXPECT_EQ(fileContent(root + u'/' + written->backupFolder, u"notes.md"_s), "text");
}

TEST_F(WorkingCopyWrite, AFileInTheWayOfAFolderStaysAndWhatGoesBelowItIsKeptAside)
{
    putFile(root, u"a"_s, "plain file");
    // "a/b/" names a folder, which cannot exist below the plain file "a": nothing is made.
    ASSERT_TRUE(copy.materialize({{u"a/b/"_s, QString()}}, false));
    EXPECT_EQ(fileContent(root, u"a"_s), "plain file");

    // The obstacle is "a", two levels above the file, so the whole chain of parents has to be
    // checked and not just the direct one.
    const auto written = copy.materialize({{u"a/b/c.txt"_s, u"c"_s}}, false);
    ASSERT_TRUE(written);
    EXPECT_EQ(fileContent(root, u"a"_s), "plain file");
    EXPECT_EQ(written->notWritten, (QList<NotWritten>{{u"a/b/c.txt"_s, NotWritten::Why::FileInPath}}));
    // The backup has a tree of its own, where "a" can be a folder, so the text keeps its full
    // relative path there.
    EXPECT_EQ(fileContent(root + u'/' + written->backupFolder, u"a/b/c.txt"_s), "c");

    // A name longer than the file system allows is a plain failure, not a conflict.
    const auto failed = copy.writeFile({QString(300, u'n') + u".ts"_s, u"x"_s});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, Kind::Failed);
}

// Pruning moves files into a backup instead of deleting them, and several conditions decide:
// whether the file is listed, whether it is text, and which tree it lies in. lib/old.dart stays
// while test/old_test.dart goes, so the extension alone does not settle it.
TEST_F(WorkingCopyWrite, PruningSetsAsideOnlyUnlistedSourceFilesOutsideProtectedAndPreservedTrees)
{
    putFile(root, u"lib/old.dart"_s);
    putFile(root, u"src/old.ts"_s);
    putFile(root, u"src/logo.png"_s);
    putFile(root, u".git/config.json"_s);
    putFolder(root, u"empty/inner"_s);
    putFile(root, u"test/old_test.dart"_s);
    // One byte over maxHeldBytes, the smallest size that is too large to be held in memory.
    putFile(root, u"src/huge.ts"_s, QByteArray(WorkingCopy::maxHeldBytes + 1, 'a'));
    // The bytes FF FE are not valid UTF-8, so this file stays in spite of its .json name.
    putFile(root, u"src/binary.json"_s, "\xff\xfe");
    // Flutter project in "mobile", Node project in "apps/web": their builds and dependencies stay.
    putFile(root, u"mobile/pubspec.yaml"_s);
    putFile(root, u"mobile/build/out.json"_s);
    putFile(root, u"apps/web/package.json"_s);
    putFile(root, u"apps/web/node_modules/pkg/index.js"_s);
    putFile(root, u"apps/web/build/bundle.js"_s);
    // Inside the Node project but outside its node_modules and build folders, so being part of a
    // nested project does not shield it.
    putFile(root, u"apps/web/src/stale.ts"_s);

    // The list names apps/web/package.json but not mobile/pubspec.yaml; the second has to stay
    // without being listed.
    ASSERT_TRUE(copy.materialize({{u"src/app.ts"_s, u"app"_s}, {u"apps/web/package.json"_s, u"{}"_s}}, true));

    for (const QString &kept :
         {u"lib/old.dart"_s, u"src/logo.png"_s, u".git/config.json"_s, u"src/app.ts"_s, u"src/binary.json"_s,
          u"mobile/pubspec.yaml"_s, u"mobile/build/out.json"_s, u"apps/web/package.json"_s,
          u"apps/web/node_modules/pkg/index.js"_s, u"apps/web/build/bundle.js"_s})
        EXPECT_TRUE(isFileAt(root, kept)) << kept.toStdString();
    // A text too large for memory is still a text of the project, which the list no longer holds.
    // It leaves the working copy for one backup, where it keeps its bytes: it may have been the only copy.
    const QStringList backups = QDir(root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // One call makes one backup folder, however many files it moves; all four files checked below
    // share it.
    ASSERT_EQ(backups.size(), 1);
    const QString backup = root + u"/.qel/backup/"_s + backups.first();
    for (const QString &gone :
         {u"src/old.ts"_s, u"test/old_test.dart"_s, u"apps/web/src/stale.ts"_s, u"src/huge.ts"_s}) {
        EXPECT_FALSE(existsAt(root, gone)) << gone.toStdString();
        EXPECT_TRUE(isFileAt(backup, gone)) << gone.toStdString();
    }
    EXPECT_EQ(fileContent(backup, u"src/huge.ts"_s).size(), WorkingCopy::maxHeldBytes + 1);
    EXPECT_TRUE(isFolderAt(root, u"empty/inner"_s));
    // old_test.dart was the only file in "test", and the emptied folder stays. setAsideAllBut
    // differs here: it removes the folders it empties.
    EXPECT_TRUE(isFolderAt(root, u"test"_s));
}

// This sweep goes further than pruning: lib/screens/home.dart and .env are moved too, while files
// that are not text, dependencies, the repository and links are left where they are.
TEST_F(WorkingCopyWrite, SettingAsideMovesEveryTextTheListLacksIntoANewBackupAndKeepsTheRest)
{
    putFile(root, u"src/app.ts"_s, "app");
    putFile(root, u"lib/screens/home.dart"_s, "home");
    putFile(root, u".env"_s, "KEY=1");
    putFile(root, u"src/huge.ts"_s, QByteArray(WorkingCopy::maxHeldBytes + 1, 'a'));
    putFile(root, u"src/logo.png"_s, "\xff\xfe");
    putFile(root, u"package.json"_s, "{}");
    putFile(root, u"node_modules/pkg/index.js"_s, "dependency");
    putFile(root, u".git/HEAD"_s, "ref");
    putFile(dirs.outside, u"elsewhere.ts"_s, "not ours");
    putLink(dirs.outside + u"/elsewhere.ts"_s, root, u"src/link.ts"_s);

    const SetAsideFiles aside = copy.setAsideAllBut({u"src/app.ts"_s, u"package.json"_s});
    EXPECT_TRUE(aside.backupFolder.startsWith(u".qel/backup/"_s)) << aside.backupFolder.toStdString();
    // Compared as sets, since the order in which the files were moved carries no meaning.
    EXPECT_EQ(QSet<QString>(aside.moved.cbegin(), aside.moved.cend()),
              (QSet<QString>{u"lib/screens/home.dart"_s, u".env"_s, u"src/huge.ts"_s}));
    EXPECT_TRUE(aside.stayed.isEmpty());
    const QString backup = root + u'/' + aside.backupFolder;
    EXPECT_EQ(fileContent(backup, u"lib/screens/home.dart"_s), "home");
    EXPECT_EQ(fileContent(backup, u".env"_s), "KEY=1");
    EXPECT_EQ(fileContent(backup, u"src/huge.ts"_s).size(), WorkingCopy::maxHeldBytes + 1);
    EXPECT_FALSE(existsAt(root, u"lib"_s)) << "the folders it emptied go";
    // Listed files, what no backup could carry, dependencies, the repository and links stay.
    for (const QString &kept :
         {u"src/app.ts"_s, u"package.json"_s, u"src/logo.png"_s, u"node_modules/pkg/index.js"_s, u".git/HEAD"_s})
        EXPECT_TRUE(isFileAt(root, kept)) << kept.toStdString();
    EXPECT_TRUE(QFileInfo(root + u"/src/link.ts"_s).isSymLink());
    EXPECT_EQ(fileContent(dirs.outside, u"elsewhere.ts"_s), "not ours");

    // What was left in place on purpose is not reported again, and the backup made by the first
    // call is not swept up as unlisted text.
    EXPECT_TRUE(copy.setAsideAllBut({u"src/app.ts"_s, u"package.json"_s}).isEmpty()) << "nothing left to move";
}

TEST_F(WorkingCopyWrite, SettingAsideMovesNothingThroughABackupFolderThatIsALink)
{
    putFile(root, u"old.ts"_s, "old");
    putFolder(dirs.outside, u"backups"_s);
    putFolder(root, u".qel"_s);
    // Moving through this link would carry the project's files out of the root, so the link has to
    // be noticed before the first move.
    putLink(dirs.outside + u"/backups"_s, root, u".qel/backup"_s);

    // An empty list keeps nothing, which makes old.ts a candidate. As it cannot be moved, it has
    // to come back in stayed, so that the caller knows it is still there.
    const SetAsideFiles aside = copy.setAsideAllBut({});
    EXPECT_EQ(aside.stayed, QStringList{u"old.ts"_s});
    EXPECT_TRUE(aside.moved.isEmpty());
    EXPECT_EQ(fileContent(root, u"old.ts"_s), "old");
    EXPECT_TRUE(QDir(dirs.outside + u"/backups"_s).isEmpty());
}

TEST_F(WorkingCopyWrite, WithoutPruneNothingIsDeleted)
{
    putFile(root, u"src/old.ts"_s);
    // The pruning test sees this same path moved to a backup, so the flag is what protects it
    // here.
    ASSERT_TRUE(copy.materialize({{u"src/app.ts"_s, u"app"_s}}, false));
    EXPECT_TRUE(isFileAt(root, u"src/old.ts"_s));
}

TEST_F(WorkingCopyWrite, ThePruneNeitherReadsNorFollowsALinkOutside)
{
    putFile(dirs.outside, u"victim.ts"_s, "outside");
    putFile(dirs.outside, u"nested/victim.dart"_s, "outside");
    // One link leads to a folder and the next to a file. What they lead to has source extensions
    // and is not listed, so a prune that followed either link would take it for stale text.
    putLink(dirs.outside, root, u"shared"_s);
    putLink(dirs.outside + u"/victim.ts"_s, root, u"linked.ts"_s);

    ASSERT_TRUE(copy.materialize({{u"main.ts"_s, u"m"_s}}, true));
    EXPECT_EQ(fileContent(dirs.outside, u"victim.ts"_s), "outside");
    EXPECT_EQ(fileContent(dirs.outside, u"nested/victim.dart"_s), "outside");
    EXPECT_TRUE(QFileInfo(root + u"/shared"_s).isSymLink());
    EXPECT_TRUE(QFileInfo(root + u"/linked.ts"_s).isSymLink());
}

TEST_F(WorkingCopyWrite, NothingIsWrittenThroughALinkThatLeadsOutside)
{
    putLink(dirs.outside, root, u"out"_s);
    // The target does not exist. A check that follows links would find nothing in the way, and
    // opening the path for writing would then create the file outside.
    putLink(dirs.outside + u"/absent"_s, root, u"dangling"_s);
    putFile(dirs.outside, u"target.ts"_s, "outside");
    putLink(dirs.outside + u"/target.ts"_s, root, u"direct.ts"_s);

    // The paths put the link at different places: as a direct parent, above a folder yet to be
    // made, as a dangling parent, as a dangling last part, and as a link to an existing file.
    for (const QString &path :
         {u"out/x.dart"_s, u"out/new/y.dart"_s, u"dangling/x.ts"_s, u"dangling"_s, u"direct.ts"_s}) {
        const auto written = copy.writeFile({path, u"attack"_s});
        ASSERT_FALSE(written) << path.toStdString();
        // Links that lead out of the root are refused when a single file is written, whereas a
        // link that stays inside gives a success with the text kept aside.
        EXPECT_EQ(written.error().kind, Kind::Refused);
        EXPECT_FALSE(copy.locate(path)) << path.toStdString();
    }
    EXPECT_FALSE(copy.ensureDirectory(u"out/sub"_s, true));
    // Following the link would delete target.ts in the outside folder; the comparison of that
    // folder further down depends on this refusal.
    EXPECT_FALSE(copy.deletePath(u"out/target.ts"_s));

    // A whole list keeps such texts aside and writes the rest.
    const auto written = copy.materialize({{u"out/x.dart"_s, u"attack"_s},
                                           {u"out"_s, QString()},
                                           {u"direct.ts"_s, u"attack"_s},
                                           {u"lib/ok.dart"_s, u"ok"_s}},
                                          false);
    ASSERT_TRUE(written);
    // "out" is missing from the result because x.dart lies below it, which makes the blank entry a
    // folder with no text to keep.
    EXPECT_EQ(written->notWritten,
              (QList<NotWritten>{{u"out/x.dart"_s, NotWritten::Why::Link}, {u"direct.ts"_s, NotWritten::Why::Link}}));
    EXPECT_EQ(fileContent(root, u"lib/ok.dart"_s), "ok");
    EXPECT_EQ(QDir(dirs.outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"target.ts"_s});
    EXPECT_EQ(fileContent(dirs.outside, u"target.ts"_s), "outside");
    EXPECT_TRUE(QFileInfo(root + u"/out"_s).isSymLink());
}

TEST_F(WorkingCopyWrite, RefusedPathsTouchNothing)
{
    putFile(root, u".git/hooks/pre-commit"_s, "original");
    putFile(root, u"lib/main.dart"_s, "original");
    // Refused are a step up at the start or in the middle of a path, a trailing dot, repository
    // and .qel internals, an absolute path, a backslash and an empty part. A leading "./" is
    // accepted elsewhere, so only some spellings are normalized.
    for (const QString &path : {u"../escape.ts"_s, u"a/../../b"_s, u"lib/."_s, u".git/hooks/pre-commit"_s,
                                u".qel/checkout.json"_s, u"/etc/x.ts"_s, u"lib\\main.dart"_s, u"lib//main.dart"_s}) {
        const auto written = copy.writeFile({path, u"attack"_s});
        ASSERT_FALSE(written) << path.toStdString();
        EXPECT_EQ(written.error().kind, Kind::Refused);
        EXPECT_FALSE(copy.deletePath(path)) << path.toStdString();
        EXPECT_FALSE(copy.ensureDirectory(path, true)) << path.toStdString();
    }
    // A list with refused paths still succeeds and skips them, so the success alone does not say
    // that each entry was written.
    ASSERT_TRUE(copy.materialize({{u"../escape.ts"_s, u"attack"_s}, {u".git/hooks/pre-commit"_s, u"attack"_s}}, false));
    EXPECT_EQ(fileContent(root, u".git/hooks/pre-commit"_s), "original");
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), "original");
    EXPECT_FALSE(existsAt(dirs.base.path(), u"escape.ts"_s));
    // Backups lie below .qel, so its absence shows that refused texts are not kept aside either,
    // unlike texts that meet a link.
    EXPECT_FALSE(existsAt(root, u".qel"_s));
}

TEST_F(WorkingCopyWrite, TheRootIsNeverDeletedOrReplaced)
{
    putFile(root, u"a.ts"_s);
    putLink(root, root, u"self"_s);
    // All of these come down to the root itself; the last one gets there through the link "self",
    // so comparing the path's text with the root would not catch it.
    for (const QString &path : {QString(), u"."_s, u"/"_s, u"./"_s, u"self/."_s}) {
        EXPECT_FALSE(copy.deletePath(path)) << path.toStdString();
        EXPECT_FALSE(copy.ensureDirectory(path, true)) << path.toStdString();
    }
    // A link stays: the text is kept aside, and the root stays what it is.
    const auto written = copy.writeFile({u"self"_s, u"replace the root"_s});
    ASSERT_TRUE(written);
    EXPECT_EQ(written->notWritten, (QList<NotWritten>{{u"self"_s, NotWritten::Why::Link}}));
    EXPECT_TRUE(QFileInfo(root + u"/self"_s).isSymLink());
    // Without "/." the path names the link itself, so deleting it is allowed and removes the link
    // only. a.ts would vanish if the link were followed to the root.
    ASSERT_TRUE(copy.deletePath(u"self"_s));
    EXPECT_TRUE(isFileAt(root, u"a.ts"_s));
}

// writeFile takes its one entry as a file, even when the text is blank or the name is usual for a
// folder; only what stands on disk can stop it.
TEST_F(WorkingCopyWrite, WritingOneFileWritesAFileWhateverItsName)
{
    putFile(root, u"app"_s, "plain");
    ASSERT_TRUE(copy.writeFile({u"app"_s, u"\n"_s}));
    EXPECT_EQ(fileContent(root, u"app"_s), "\n");
    ASSERT_TRUE(copy.writeFile({u"test"_s, u"a test"_s}));
    EXPECT_EQ(fileContent(root, u"test"_s), "a test");
    // A null text still makes an empty file, not a folder and not a skipped write.
    ASSERT_TRUE(copy.writeFile({u"build"_s, QString()}));
    EXPECT_TRUE(isFileAt(root, u"build"_s));

    putFolder(root, u"src"_s);
    const auto onFolder = copy.writeFile({u"src"_s, u"text"_s});
    ASSERT_TRUE(onFolder);
    EXPECT_TRUE(isFolderAt(root, u"src"_s));
    EXPECT_EQ(onFolder->notWritten, (QList<NotWritten>{{u"src"_s, NotWritten::Why::Folder}}));

    // Nothing is removed to make way for a folder.
    putFile(root, u"docs"_s, "plain");
    // The plain file "docs" blocks the path just as it does for a list, and the result has the
    // same reason.
    const auto below = copy.writeFile({u"docs/a.md"_s, u"a"_s});
    ASSERT_TRUE(below);
    EXPECT_EQ(fileContent(root, u"docs"_s), "plain");
    EXPECT_EQ(below->notWritten, (QList<NotWritten>{{u"docs/a.md"_s, NotWritten::Why::FileInPath}}));
}

TEST_F(WorkingCopyWrite, MakingAFolderMovesAFileInItsWayAsideOnlyWhenAsked)
{
    putFile(root, u"ios"_s, "a plain file where the folder belongs");
    // Success does not mean that the folder exists: without the second argument a file in the way
    // stays, and the result is empty. A caller that needs the folder has to pass true or check the
    // disk.
    const auto kept = copy.ensureDirectory(u"ios"_s);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->isEmpty());
    EXPECT_TRUE(isFileAt(root, u"ios"_s));

    // The file goes to a backup before the folder takes its name, and the result tells where to
    // find it.
    const auto moved = copy.ensureDirectory(u"ios"_s, true);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(isFolderAt(root, u"ios"_s));
    EXPECT_EQ(moved->replaced, QStringList{u"ios"_s});
    EXPECT_EQ(fileContent(root + u'/' + moved->backupFolder, u"ios"_s), "a plain file where the folder belongs");
}

TEST_F(WorkingCopyWrite, DeletesFilesAndWholeFoldersButOnlyTheLinkOfALink)
{
    putFile(root, u"lib/a/b.dart"_s);
    putFile(root, u"lib/c.dart"_s);
    putFile(dirs.outside, u"keep.ts"_s, "outside");
    putLink(dirs.outside, root, u"shared"_s);
    putFolder(root, u"tree"_s);
    // A link below a folder that is deleted whole: the recursion has to remove the link without
    // going into it, or keep.ts would be lost.
    putLink(dirs.outside, root, u"tree/inner"_s);

    ASSERT_TRUE(copy.deletePath(u"lib/c.dart"_s));
    EXPECT_FALSE(existsAt(root, u"lib/c.dart"_s));
    ASSERT_TRUE(copy.deletePath(u"lib"_s));
    EXPECT_FALSE(existsAt(root, u"lib"_s));
    // Deleting something that is not there succeeds, even when its parent is missing too, so a
    // delete can be repeated.
    ASSERT_TRUE(copy.deletePath(u"missing/x.ts"_s));
    ASSERT_TRUE(copy.deletePath(u"shared"_s));
    ASSERT_TRUE(copy.deletePath(u"tree"_s));
    EXPECT_FALSE(existsAt(root, u"shared"_s));
    EXPECT_FALSE(existsAt(root, u"tree"_s));
    EXPECT_EQ(fileContent(dirs.outside, u"keep.ts"_s), "outside");
    EXPECT_TRUE(QFileInfo::exists(root));
}

TEST_F(WorkingCopyWrite, AFileNotHeldIsNeverWrittenNorPruned)
{
    putFile(root, u"src/big.ts"_s, "the whole original text");
    // The item has a path but no text. Writing it as if its text were blank would wipe the file on
    // disk.
    const WorkspaceFileItem onDisk = WorkspaceFileItem::onDisk(u"src/big.ts"_s);
    const auto single = copy.writeFile(onDisk);
    ASSERT_FALSE(single);
    EXPECT_EQ(single.error().kind, Kind::Refused);
    // In a list such an item is passed over when writing but still counts as listed, which keeps
    // the prune from moving big.ts away.
    ASSERT_TRUE(copy.materialize({onDisk, {u"src/other.ts"_s, u"o"_s}}, true));
    EXPECT_EQ(fileContent(root, u"src/big.ts"_s), "the whole original text");
    EXPECT_EQ(fileContent(root, u"src/other.ts"_s), "o");
}

TEST_F(WorkingCopyWrite, LocateAnswersCheckedLocationsForImports)
{
    putFile(root, u"ios/Runner/Info.plist"_s);
    EXPECT_EQ(copy.locate(u"./ios/Runner/Info.plist"_s).value(), root + u"/ios/Runner/Info.plist"_s);
    // The location need not exist; the answer tells where the file would go, not that it is there.
    EXPECT_EQ(copy.locate(u"not/yet/there.ts"_s).value(), root + u"/not/yet/there.ts"_s);
    EXPECT_FALSE(copy.locate(u"../x"_s));
    // A default-constructed copy has no root to place a path under, so it gives no location even
    // for a plain name.
    EXPECT_FALSE(WorkingCopy().locate(u"a.ts"_s));
}

// A text held in memory, the bytes it takes on disk, and the text a read gives back.
struct RoundTripCase {
    // Used as the suffix of the test's name, so it has to be unique among the cases and made of
    // letters and digits only.
    const char *name;
    QString text;
    QByteArray onDisk;
    // Differs from text only where the text has no exact UTF-8 form, as in the case of the
    // unpaired surrogate.
    QString readBack;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside the struct.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const RoundTripCase &c, std::ostream *out)
{
    *out << c.name;
}

class TextRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
protected:
    WorkingCopyDirs dirs;
};

// Each case goes from memory to disk and back, and is compared at every stop: the length in
// memory, the bytes in the file, then the text, bytes and length of the item read again.
TEST_P(TextRoundTrip, TheDiskHoldsTheTextAsUtf8AndAReadGivesItBack)
{
    const RoundTripCase &c = GetParam();
    const WorkspaceFileItem held(u"lib/a.dart"_s, c.text);
    // The length counts UTF-16 units, not bytes or visible characters: "a😀b" has length 4, as the
    // emoji takes two units, and 6 bytes on disk.
    EXPECT_EQ(held.contentLength(), c.text.size());
    ASSERT_TRUE(WorkingCopy(dirs.root).writeFile(held));
    EXPECT_EQ(fileContent(dirs.root, u"lib/a.dart"_s), c.onDisk);

    // A second WorkingCopy does the reading, so what comes back can only stem from the disk.
    const ProjectRead read = WorkingCopy(dirs.root).readProject();
    // Each case has its own fresh root, so the file just written is the only one to be found.
    ASSERT_EQ(read.files.size(), 1);
    const WorkspaceFileItem &reread = read.files.constFirst();
    EXPECT_TRUE(reread.isHeld());
    EXPECT_EQ(reread.content(), c.readBack);
    EXPECT_EQ(reread.contentUtf8(), c.onDisk);
    EXPECT_EQ(reread.contentLength(), c.readBack.size());
}

// Some byte strings are split in two because a hex escape takes in all hex digits that follow:
// "\x80b" would be read as one escape, with the letter b as part of it.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextRoundTrip,
    ::testing::Values(RoundTripCase{"Ascii", u"void main() {}\n"_s, "void main() {}\n", u"void main() {}\n"_s},
                      RoundTripCase{"NonLatin", u"// Привет, 世界"_s,
                                    "// \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xE4\xB8\x96\xE7\x95\x8C",
                                    u"// Привет, 世界"_s},
                      RoundTripCase{"BeyondTheBasicPlane", u"a😀b"_s,
                                    "a\xF0\x9F\x98\x80"
                                    "b",
                                    u"a😀b"_s},
                      RoundTripCase{"CrLfLineEnds", u"a\r\nb\r\n"_s, "a\r\nb\r\n", u"a\r\nb\r\n"_s},
                      RoundTripCase{"ByteOrderMark", u"\uFEFF{}"_s, "\xEF\xBB\xBF{}", u"\uFEFF{}"_s},
                      RoundTripCase{"Empty", QString(), QByteArray(), QString()},
                      // UTF-8 has no form for half a pair: it is written as a question mark, as before.
                      RoundTripCase{"UnpairedSurrogate", QString(QChar(0xD800)) + u"a"_s, "?a", u"?a"_s}),
    [](const ::testing::TestParamInfo<RoundTripCase> &info) { return std::string(info.param.name); });

TEST(WorkspaceFileItemText, BytesThatAreNotUtf8AreHeldAsTheirDecodingWithReplacements)
{
    // Four bytes: a, FF, b, C3. FF cannot occur in UTF-8, and C3 opens a two-byte sequence that
    // the end cuts off, so each becomes one U+FFFD. The length is passed explicitly.
    const WorkspaceFileItem file = WorkspaceFileItem::fromUtf8(u"a.txt"_s, QByteArray("a\xFF"
                                                                                      "b\xC3",
                                                                                      4));
    EXPECT_EQ(file.content(), u"a\uFFFDb\uFFFD"_s);
    EXPECT_EQ(file.contentUtf8(), "a\xEF\xBF\xBD"
                                  "b\xEF\xBF\xBD");
    // Four UTF-16 units, although the same text takes 1 + 3 + 1 + 3 = 8 bytes as UTF-8.
    EXPECT_EQ(file.contentLength(), 4);
    // An item made from bytes equals one made from the decoded text, so the broken original bytes
    // are not part of the comparison.
    EXPECT_EQ(file, WorkspaceFileItem(u"a.txt"_s, u"a\uFFFDb\uFFFD"_s));
}

TEST(WorkspaceFileItemText, BlankMeansWhatTrimmingLeavesEmpty)
{
    // The expected value comes from QString::trimmed itself, so the two cannot drift apart. The
    // texts include characters that Qt counts as space, such as U+00A0, U+3000 and U+2028, and
    // ones that it does not, such as U+200B and U+001F.
    for (const QString &text : {QString(), u" \t\r\n\v\f"_s, u"\u00A0\u3000 "_s, u" x "_s, u"\u00A0x"_s, u"\u200B"_s,
                                QString(QChar(0x1F)), u"\u2028"_s})
        EXPECT_EQ(WorkspaceFileItem(u"a"_s, text).isBlank(), text.trimmed().isEmpty()) << text.toStdString();
}

} // namespace
