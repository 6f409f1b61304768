// How long what leaves the working copy is kept in its ".qel/backup" folders.
#include "FilesTestSupport.h"

#include "workspace/files/WorkingCopy.h"
#include "workspace/files/WorkingCopyBackups.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

class WorkingCopyBackupsTest : public ::testing::Test
{
protected:
    // The name a backup made that many days ago has.
    static QString madeDaysAgo(int days)
    {
        return QDateTime::currentDateTime().addDays(-days).toString(u"yyyyMMdd-HHmmss"_s);
    }

    QString backup(const QString &name) const { return root + u"/.qel/backup/"_s + name; }

    QStringList backups() const
    {
        return QDir(root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // One more file leaves the working copy, as a revert or a pull sets one aside.
    void setOneAside()
    {
        putFile(root, u"leaving.ts"_s, "leaving");
        const SetAsideFiles aside = copy.setAsideAllBut(keptInPlace);
        ASSERT_EQ(aside.moved, QStringList{u"leaving.ts"_s});
    }

    // An operation that set a file aside, and the thinning once it ended.
    void setOneAsideAndThin()
    {
        setOneAside();
        copy.thinBackups();
    }

    WorkingCopyDirs dirs;
    const QString &root = dirs.root;
    const WorkingCopy copy{dirs.root};
    // The project's own files, which stay where they are.
    QSet<QString> keptInPlace;
};

} // namespace

TEST_F(WorkingCopyBackupsTest, FiveSetAsidesInARowKeepAllFiveFiles)
{
    QStringList folders;
    for (int round = 1; round <= 5; ++round) {
        putFile(root, u"src/draft.ts"_s, "draft " + QByteArray::number(round));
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
    const QString old = madeDaysAgo(400);
    putFile(backup(old), u"only.ts"_s, "nowhere else");
    putFile(backup(old), u"src/changed.ts"_s, "before the edit");
    putFile(root, u"src/changed.ts"_s, "after the edit");
    putFile(backup(old), u"sameSize.ts"_s, "aaaa");
    putFile(root, u"sameSize.ts"_s, "aaab");
    putFile(backup(old), u"components/ui/button.tsx"_s, "export const Button = 1;");
    putFile(root, u"components/ui/button.tsx"_s, "export const Button = 1;");
    // A copy outside the working copy, reached through a link, is not ours to count on.
    putFile(dirs.outside, u"linked.ts"_s, "linked");
    putFile(backup(old), u"linked.ts"_s, "linked");
    putLink(dirs.outside + u"/linked.ts"_s, root, u"linked.ts"_s);
    putLink(dirs.outside + u"/linked.ts"_s, backup(old), u"link.ts"_s);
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
    const QString older = madeDaysAgo(90);
    const QString newer = madeDaysAgo(60);
    putFile(backup(older), u"lib/old_screen.dart"_s, "class OldScreen {}");
    putFile(backup(newer), u"lib/old_screen.dart"_s, "class OldScreen {}");

    setOneAsideAndThin();

    EXPECT_FALSE(QFileInfo::exists(backup(older))) << "every file of it lies in the newer one";
    EXPECT_EQ(fileContent(backup(newer), u"lib/old_screen.dart"_s), "class OldScreen {}");
    EXPECT_EQ(backups().size(), 2);
}

TEST_F(WorkingCopyBackupsTest, BackupsAreKeptWholeForThirtyDaysWhateverTheirNumber)
{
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
    EXPECT_EQ(backups().size(), 7);
}

TEST_F(WorkingCopyBackupsTest, OtherNamesAndLinksInTheBackupFolderAreLeftAlone)
{
    for (const QString &name : {u"notes"_s, u"20201399-999999"_s})
        putFile(backup(name), u"README.md"_s, "# App");
    // Named as an expired backup, but leading to a folder outside the working copy.
    putFile(dirs.outside, u"README.md"_s, "# App");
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

    setOneAside();
    EXPECT_EQ(fileContent(backup(old), u"README.md"_s), "# App");
    const auto restored = copy.restore({{u"README.md"_s, u"# Reverted"_s}});
    ASSERT_TRUE(restored);
    EXPECT_EQ(fileContent(backup(old), u"README.md"_s), "# App") << "the only copy left";

    copy.thinBackups();
    EXPECT_EQ(fileContent(backup(old), u"README.md"_s), "# App") << "still the only copy";
}
