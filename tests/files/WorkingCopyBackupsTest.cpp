// How long what leaves the working copy is kept in its ".qel/backup" folders.
#include "FilesTestSupport.h"

#include "support/FileSizeLimit.h"
#include "support/TestCases.h"

#include "workspace/files/WorkingCopy.h"
#include "workspace/files/WorkingCopyBackups.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Exercises how a working copy's backup folders are made, thinned and read back, on real files.
// The fixture ties one working copy to a root folder and a folder outside it, and its helpers
// stage old backups by writing straight into folders with dated names, so the name alone gives a
// backup its age. The thinning tests lay out old backups, name the project's own files in
// keptInPlace, set one more file aside and then thin; a project file left out of keptInPlace would
// be moved too and fail the helper. The later tests cover keepCopies, which copies without moving,
// and bringBack, which puts kept copies back.
class WorkingCopyBackupsTest : public ::testing::Test
{
protected:
    // The name a backup made that many days ago has.
    static QString madeDaysAgo(int days)
    {
        // Local time with fixed-width fields, the form the thinning reads an age from. At 14:05:09
        // on 10 March 2026, 31 days ago gives "20260207-140509".
        return QDateTime::currentDateTime().addDays(-days).toString(u"yyyyMMdd-HHmmss"_s);
    }

    QString backup(const QString &name) const { return root + u"/.qel/backup/"_s + name; }

    QStringList backups() const
    {
        // A missing backup folder gives an empty list, so tests can ask before anything was set
        // aside. Links that lead to folders are counted as well, since the filter does not leave
        // them out.
        return QDir(root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // One more file leaves the working copy, as a revert or a pull sets one aside.
    void setOneAside()
    {
        // Written anew on each call, because the call before moved it out of the root.
        putFile(root, u"leaving.ts"_s, "leaving");
        const SetAsideFiles aside = copy.setAsideAllBut(keptInPlace);
        // The exact list also proves that keptInPlace covered the project's files. A failure here
        // leaves this helper only; the calling test runs on.
        ASSERT_EQ(aside.moved, QStringList{u"leaving.ts"_s});
    }

    // An operation that set a file aside, and the thinning once it ended.
    void setOneAsideAndThin()
    {
        setOneAside();
        copy.thinBackups();
    }

    WorkingCopyDirs dirs;
    // Members are built in the order they stand, so dirs has to come before this reference and
    // before the copy made from it.
    const QString &root = dirs.root;
    const WorkingCopy copy{dirs.root};
    // The project's own files, which stay where they are.
    QSet<QString> keptInPlace;
};

} // namespace

TEST_F(WorkingCopyBackupsTest, FiveSetAsidesInARowKeepAllFiveFiles)
{
    // The five rounds may well run within one second, the finest unit in a dated name. Were a
    // folder shared between rounds, a later draft would meet an earlier one at the same path.
    QStringList folders;
    for (int round = 1; round <= 5; ++round) {
        putFile(root, u"src/draft.ts"_s, "draft " + QByteArray::number(round));
        // With nothing to keep, the whole project moves out, so each round has to write its draft
        // again.
        const SetAsideFiles aside = copy.setAsideAllBut({});
        ASSERT_EQ(aside.moved, QStringList{u"src/draft.ts"_s});
        folders.append(aside.backupFolder);
    }
    EXPECT_EQ(QSet<QString>(folders.cbegin(), folders.cend()).size(), 5) << "a folder of its own each";
    for (int round = 1; round <= 5; ++round)
        EXPECT_EQ(fileContent(root + u'/' + folders.at(round - 1), u"src/draft.ts"_s),
                  "draft " + QByteArray::number(round));
}

TEST_F(WorkingCopyBackupsTest, AnExpiredBackupKeepsEveryFileThatIsTheOnlyCopy)
{
    // Far past the thirty days, so what stays in this folder stays for its content and not for its
    // age.
    const QString old = madeDaysAgo(400);
    putFile(backup(old), u"only.ts"_s, "nowhere else");
    // The project has a file at this path but with another text, so the path alone must not count
    // as a copy.
    putFile(backup(old), u"src/changed.ts"_s, "before the edit");
    putFile(root, u"src/changed.ts"_s, "after the edit");
    // Both texts are four bytes long and differ in the last one: a comparison of sizes would take
    // them for the same and lose "aaaa".
    putFile(backup(old), u"sameSize.ts"_s, "aaaa");
    putFile(root, u"sameSize.ts"_s, "aaab");
    putFile(backup(old), u"components/ui/button.tsx"_s, "export const Button = 1;");
    putFile(root, u"components/ui/button.tsx"_s, "export const Button = 1;");
    // A copy outside the working copy, reached through a link, is not ours to count on.
    putFile(dirs.outside, u"linked.ts"_s, "linked");
    putFile(backup(old), u"linked.ts"_s, "linked");
    // The project's entry is a link. Read through it, the bytes would match those in the backup,
    // and the backup's real file would be dropped in favour of one outside.
    putLink(dirs.outside + u"/linked.ts"_s, root, u"linked.ts"_s);
    putLink(dirs.outside + u"/linked.ts"_s, backup(old), u"link.ts"_s);
    // The link linked.ts is not listed here, yet setOneAside expects leaving.ts alone to move:
    // setAsideAllBut has to leave links where they are.
    keptInPlace = {u"src/changed.ts"_s, u"sameSize.ts"_s, u"components/ui/button.tsx"_s};

    setOneAsideAndThin();

    ASSERT_TRUE(QFileInfo(backup(old)).isDir()) << "it still holds files found nowhere else";
    EXPECT_EQ(fileContent(backup(old), u"only.ts"_s), "nowhere else");
    EXPECT_EQ(fileContent(backup(old), u"src/changed.ts"_s), "before the edit");
    EXPECT_EQ(fileContent(backup(old), u"sameSize.ts"_s), "aaaa");
    EXPECT_EQ(fileContent(backup(old), u"linked.ts"_s), "linked");
    EXPECT_TRUE(QFileInfo(backup(old) + u"/link.ts"_s).isSymLink());
    // What the working copy holds byte for byte goes, with the folders that leaves empty.
    EXPECT_FALSE(existsAt(backup(old), u"components"_s));
    EXPECT_EQ(fileContent(root, u"components/ui/button.tsx"_s), "export const Button = 1;");
    EXPECT_EQ(fileContent(dirs.outside, u"linked.ts"_s), "linked");
}

TEST_F(WorkingCopyBackupsTest, OfTwoExpiredBackupsHoldingOneFileTheNewerKeepsIt)
{
    // Both are past thirty days and hold the same bytes. The older may count on the newer, but not
    // the other way round as well, or both copies would go.
    const QString older = madeDaysAgo(90);
    const QString newer = madeDaysAgo(60);
    putFile(backup(older), u"lib/old_screen.dart"_s, "class OldScreen {}");
    putFile(backup(newer), u"lib/old_screen.dart"_s, "class OldScreen {}");

    setOneAsideAndThin();

    EXPECT_FALSE(QFileInfo::exists(backup(older))) << "every file of it lies in the newer one";
    EXPECT_EQ(fileContent(backup(newer), u"lib/old_screen.dart"_s), "class OldScreen {}");
    // The newer expired backup and the folder that setOneAside has just made.
    EXPECT_EQ(backups().size(), 2);
}

TEST_F(WorkingCopyBackupsTest, BackupsAreKeptWholeForThirtyDaysWhateverTheirNumber)
{
    // One day to each side of the limit, so the seconds the test takes cannot move a backup across
    // it. Both hold what the project holds too, which leaves age as the one difference.
    const QString recent = madeDaysAgo(29);
    const QString expired = madeDaysAgo(31);
    for (const QString &name : {recent, expired})
        putFile(backup(name), u"README.md"_s, "# App");
    putFile(root, u"README.md"_s, "# App");
    keptInPlace = {u"README.md"_s};
    for (int round = 0; round < 6; ++round)
        setOneAsideAndThin();

    EXPECT_EQ(fileContent(backup(recent), u"README.md"_s), "# App") << "a copy elsewhere or not, it is recent";
    EXPECT_FALSE(QFileInfo::exists(backup(expired)));
    // Six folders from the six rounds and the recent one. The six hold the same leaving.ts, and
    // being new they stay whole all the same.
    EXPECT_EQ(backups().size(), 7);
}

TEST_F(WorkingCopyBackupsTest, OtherNamesAndLinksInTheBackupFolderAreLeftAlone)
{
    // The second name has the digits and the dash of a backup's name but month 13 and day 99, so
    // matching the pattern is not enough: it has to be a real date.
    for (const QString &name : {u"notes"_s, u"20201399-999999"_s})
        putFile(backup(name), u"README.md"_s, "# App");
    // Named as an expired backup, but leading to a folder outside the working copy.
    putFile(dirs.outside, u"README.md"_s, "# App");
    // Followed, this link would show a README.md with the same bytes as the project's, and the
    // thinning would delete the file outside.
    putLink(dirs.outside, root, u".qel/backup/20200101-120000"_s);
    putFile(root, u"README.md"_s, "# App");
    keptInPlace = {u"README.md"_s};

    setOneAsideAndThin();

    EXPECT_EQ(fileContent(backup(u"notes"_s), u"README.md"_s), "# App");
    EXPECT_EQ(fileContent(backup(u"20201399-999999"_s), u"README.md"_s), "# App");
    EXPECT_EQ(fileContent(dirs.outside, u"README.md"_s), "# App");
}

// The thinning runs only once the operation that set files aside has ended: the next step of an
// operation may replace the text a backup holds the only other copy of.
TEST_F(WorkingCopyBackupsTest, SettingFilesAsideThinsNothing)
{
    const QString old = madeDaysAgo(400);
    putFile(backup(old), u"README.md"_s, "# App");
    putFile(root, u"README.md"_s, "# App");
    keptInPlace = {u"README.md"_s};

    // The project still holds the same README.md at this point, so a thinning hidden in this step
    // would drop the old backup's copy.
    setOneAside();
    EXPECT_EQ(fileContent(backup(old), u"README.md"_s), "# App");
    // From here the project's README.md reads "# Reverted", and "# App" is left in the old backup.
    // Thinning before this step would have lost it.
    const auto restored = copy.restore({{u"README.md"_s, u"# Reverted"_s}});
    ASSERT_TRUE(restored);
    EXPECT_EQ(fileContent(backup(old), u"README.md"_s), "# App") << "the only copy left";

    // The comparison is made with the disk as it stands now: "# App" against "# Reverted" differs,
    // so the expired file stays.
    copy.thinBackups();
    EXPECT_EQ(fileContent(backup(old), u"README.md"_s), "# App") << "still the only copy";
}

namespace {

// What is handed to keepCopies and what has to come of it. An empty copied list also means that no
// backup folder may be made.
struct CopyCase {
    std::string name;
    QList<WorkspaceFileItem> files;
    QStringList copied;
    QHash<QString, QByteArray> kept; // by path below the backup folder
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's own.
class KeepCopiesTest : public WorkingCopyBackupsTest, public ::testing::WithParamInterface<CopyCase>
{
};

} // namespace

// Before a revert past what a snapshot holds: what memory holds is copied as memory has it, a file
// memory does not hold as the disk has it when it is text; the files stay in place.
TEST_P(KeepCopiesTest, CopiesWhatMayBeReplacedAndLeavesTheProjectAsItIs)
{
    // The same three files lie on disk in each case. This text differs from the one memory holds,
    // so the backup shows which of the two was copied.
    putFile(root, u"src/held.ts"_s, "the disk's text");
    putFile(root, u"big.json"_s, "{\"large\": true}");
    putFile(root, u"logo.png"_s, "\x89PNG\r\n\x1a\n\xff\xfe");
    const auto kept = copy.keepCopies(GetParam().files);
    ASSERT_TRUE(kept) << kept.error().message.toStdString();
    EXPECT_EQ(kept->copied, GetParam().copied);
    EXPECT_TRUE(kept->moved.isEmpty());
    if (GetParam().copied.isEmpty()) {
        EXPECT_TRUE(kept->backupFolder.isEmpty());
        EXPECT_TRUE(backups().isEmpty()) << "no empty folder is left";
        return;
    }
    ASSERT_EQ(backups().size(), 1);
    EXPECT_EQ(kept->backupFolder, u".qel/backup/"_s + backups().constFirst());
    for (auto it = GetParam().kept.cbegin(); it != GetParam().kept.cend(); ++it)
        EXPECT_EQ(fileContent(root, kept->backupFolder + u'/' + it.key()), it.value()) << it.key().toStdString();
    // Counting the files catches an extra one that the loop over the expected paths would not
    // notice.
    EXPECT_EQ(filesBelow(root + u'/' + kept->backupFolder).size(), GetParam().copied.size());
    EXPECT_EQ(fileContent(root, u"src/held.ts"_s), "the disk's text") << "the project stays as it is";
}

// The first item carries a text and that text is kept; onDisk names a file by its path, so the
// bytes come from the disk. The last three expect nothing copied for three reasons: not text, gone
// from disk, an empty list. None of them is an error, as the test asserts success first.
INSTANTIATE_TEST_SUITE_P(
    Files, KeepCopiesTest,
    ::testing::Values(CopyCase{"memorys_text_of_a_held_file",
                               {{u"src/held.ts"_s, u"memory's text"_s}},
                               {u"src/held.ts"_s},
                               {{u"src/held.ts"_s, "memory's text"}}},
                      CopyCase{"the_disks_text_of_a_large_file",
                               {WorkspaceFileItem::onDisk(u"big.json"_s)},
                               {u"big.json"_s},
                               {{u"big.json"_s, "{\"large\": true}"}}},
                      CopyCase{"no_file_that_is_not_text", {WorkspaceFileItem::onDisk(u"logo.png"_s)}, {}, {}},
                      CopyCase{"no_file_gone_from_disk", {WorkspaceFileItem::onDisk(u"gone.json"_s)}, {}, {}},
                      CopyCase{"nothing_for_nothing", {}, {}, {}}),
    CaseName());

TEST_F(WorkingCopyBackupsTest, CopiesThatCannotBeKeptLeaveNoFolderAndSayWhy)
{
    // A plain file stands where the folder has to be, so no backup folder can be made below it.
    putFile(root, u".qel/backup"_s, "a file where the backups go");
    const auto kept = copy.keepCopies({{u"a.ts"_s, u"a"_s}});
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().message,
              u"Cannot keep a backup of the copies: .qel/backup is a file, not a folder, and nothing is kept through "
              u"it: move it out of the project (a new .qel/backup is made in its place), then try again"_s);
    EXPECT_EQ(fileContent(root, u".qel/backup"_s), "a file where the backups go");
}

TEST_F(WorkingCopyBackupsTest, ACopyCutShortByAFullDiskTakesTheFolderAway)
{
    // One byte a character makes 100000 bytes, above the limit of 64 * 1024 = 65536. The "a" of
    // a.ts fits, so the failure comes with one copy already complete, and that one has to go too.
    const QString large(100000, u'x');
    // The limit lives only inside the lambda, so it has ended before the checks run.
    const auto kept = [&] {
        const FileSizeLimit limit(64 * 1024);
        return copy.keepCopies({{u"a.ts"_s, u"a"_s}, {u"b.ts"_s, large}});
    }();
    ASSERT_FALSE(kept);
    EXPECT_TRUE(kept.error().message.contains(u"b.ts"_s)) << kept.error().message.toStdString();
    EXPECT_TRUE(backups().isEmpty()) << "no partial copy stays";
}

// The copies go back where nothing stands now; what stands there is never replaced.
TEST_F(WorkingCopyBackupsTest, BringingBackFillsOnlyThePlacesNothingStandsIn)
{
    // Relative to the root, the same form in which backupFolder is returned.
    const QString folder = u".qel/backup/20260101-120000"_s;
    putFile(root, folder + u"/src/gone.ts"_s, "kept text");
    putFile(root, folder + u"/src/same.ts"_s, "same");
    putFile(root, folder + u"/src/taken.ts"_s, "kept text");
    // Here the requested path is a folder in the backup, and an empty folder stands in its place
    // in the project.
    putFile(root, folder + u"/src/folder.ts/inside.ts"_s, "kept text");
    putFile(root, u"src/same.ts"_s, "same");
    putFile(root, u"src/taken.ts"_s, "a newer text");
    putFolder(root, u"src/folder.ts"_s);
    putFile(root, u"elsewhere.ts"_s, "outside the backup");
    // The link leads to a file inside the project, so it is refused for being a link and not for
    // leading outside.
    putLink(root + u"/elsewhere.ts"_s, root, folder + u"/src/linked.ts"_s);

    const QStringList back = copy.bringBack(folder, {u"src/gone.ts"_s, u"src/same.ts"_s, u"src/taken.ts"_s,
                                                     u"src/folder.ts"_s, u"src/linked.ts"_s, u"src/missing.ts"_s});
    // A file already there with the same bytes counts as back. It is listed before the one copied
    // in, though the request names gone.ts first.
    EXPECT_EQ(back, (QStringList{u"src/same.ts"_s, u"src/gone.ts"_s}));
    EXPECT_EQ(fileContent(root, u"src/gone.ts"_s), "kept text");
    EXPECT_EQ(fileContent(root, u"src/taken.ts"_s), "a newer text");
    EXPECT_TRUE(isFolderAt(root, u"src/folder.ts"_s));
    EXPECT_FALSE(existsAt(root, u"src/linked.ts"_s)) << "a link in a backup is never followed";
    EXPECT_FALSE(existsAt(root, u"src/missing.ts"_s));
    EXPECT_EQ(fileContent(root, folder + u"/src/gone.ts"_s), "kept text") << "the backup keeps its copy";
    // The three are gone.ts, same.ts and taken.ts. Hidden files are counted too, so a temporary
    // file left by the copying would show.
    EXPECT_EQ(QDir(root + u"/src"_s).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot).size(), 3)
        << "nothing is left beside";
}
