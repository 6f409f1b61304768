// What a local repair may do to the working copy: replace a text only while the disk still holds
// what the repair read, keep what it replaces or takes out, and never write through a link.
#include "workspace/files/WorkingCopy.h"
#include "workspace/files/WorkingCopyTesting.h"

#include "files/FilesTestSupport.h"

#include <functional>
#include <optional>
#include <utility>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

using EarlierText = WorkingCopy::EarlierText;

// Relative to the working copy's root, with forward slashes. The hook compares the path it is
// handed with this exact string, and the results report it in the same form.
const QString kPodfile = u"ios/Podfile"_s;
const QByteArray kUsers = "target 'Runner' do\n  pod 'Charts'\nend\n";
// What is left of kUsers once its pod line is taken out, so the two texts differ and writing one
// over the other shows in the bytes.
const QByteArray kHealed = "target 'Runner' do\nend\n";

// How the disk stands when the repair comes to write.
enum class Disk { Missing, UsersText, ChangedText, Folder, LinkOutside, QelIsAFile };

// One row of the table: the disk before the call, the arguments to replaceRead, and what must be
// true afterwards. The rows fill it by position, so the order of the fields matters.
struct RepairWrite {
    const char *name;
    Disk disk;
    std::optional<QByteArray> read; // what the repair read; none: nothing stood there
    QByteArray text;
    // With Kept, a replaced text must turn up in a backup folder; with Replaced, the same write
    // must leave no folder behind.
    EarlierText earlier;
    // Written by another program between the repair's last look and its rename.
    std::optional<QByteArray> atTheLastLook;
    // Whether the call succeeds, not whether bytes moved: the row with the same text expects true
    // although nothing changes.
    bool written;
    // Not compared for Folder and LinkOutside, which have checks of their own; those rows leave it
    // empty.
    QByteArray onDisk;                  // the file's bytes afterwards
    std::optional<QByteArray> keptText; // the copy in a backup folder; none: no folder
};

// GoogleTest finds this by argument lookup and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const RepairWrite &c, std::ostream *out)
{
    *out << c.name;
}

class ReplaceRead : public ::testing::TestWithParam<RepairWrite>
{
protected:
    // The hook outlives the test body but captures its locals by reference. Clearing it here also
    // covers a body that a failed ASSERT left early.
    void TearDown() override { WorkingCopyTesting::setBeforeReplace({}); }

    // Names of the backup folders, empty too when .qel/backup doesn't exist.
    QStringList backups() const
    {
        return QDir(dirs.root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Must stay declared before copy, which is built from dirs.root; members are initialized in
    // order of declaration.
    WorkingCopyDirs dirs;
    WorkingCopy copy{dirs.root};
};

} // namespace

TEST_P(ReplaceRead, WritesOnlyOverTheTextReadAndKeepsWhatItReplaces)
{
    const RepairWrite &c = GetParam();
    // Made for every case, so that in Missing only the file is absent and not its parent folder.
    putFolder(dirs.root, u"ios"_s);
    switch (c.disk) {
    case Disk::Missing:
        break;
    case Disk::UsersText:
        putFile(dirs.root, kPodfile, kUsers);
        break;
    case Disk::ChangedText:
        putFile(dirs.root, kPodfile, kUsers + "  # edited\n");
        break;
    case Disk::Folder:
        putFolder(dirs.root, kPodfile);
        break;
    case Disk::LinkOutside:
        putFile(dirs.outside, u"Podfile"_s, kUsers);
        putLink(dirs.outside + u"/Podfile"_s, dirs.root, kPodfile);
        break;
    // A plain file takes the name of the folder that backups go under, so no copy can be kept and
    // the replacement has to be refused.
    case Disk::QelIsAFile:
        putFile(dirs.root, kPodfile, kUsers);
        putFile(dirs.root, u".qel"_s, "not a folder");
        break;
    }
    bool changed = false;
    // Plays the other program. With AChangeAtTheLastLookStays the disk first holds kUsers, just as
    // read; the hook then adds a line, and the call must fail with that line still on disk.
    WorkingCopyTesting::setBeforeReplace([&](const QString &path) {
        // The exchange lets the change happen once, however often the hook is called, and records
        // that it did.
        if (path == kPodfile && c.atTheLastLook && !std::exchange(changed, true))
            putFile(dirs.root, kPodfile, *c.atTheLastLook);
    });

    const WorkingCopyResult<SetAsideFiles> result = copy.replaceRead(kPodfile, c.read, c.text, c.earlier);

    // An ASSERT, since the checks on a kept copy further down read through result and need it to
    // hold a value.
    ASSERT_EQ(result.hasValue(), c.written) << (result ? "" : result.error().message.toStdString());
    // Shows that the call really got as far as the last look in the rows that rely on it;
    // otherwise an earlier refusal would pass for a late one.
    EXPECT_EQ(changed, c.atTheLastLook.has_value());
    if (c.disk == Disk::LinkOutside) {
        // Both ends are checked: a rename over the link would leave the outside file intact yet
        // still lose the link.
        EXPECT_TRUE(QFileInfo(dirs.root + u'/' + kPodfile).isSymLink());
        EXPECT_EQ(fileContent(dirs.outside, u"Podfile"_s), kUsers);
    } else if (c.disk == Disk::Folder) {
        EXPECT_TRUE(isFolderAt(dirs.root, kPodfile));
    } else {
        EXPECT_EQ(fileContent(dirs.root, kPodfile), c.onDisk);
    }
    // With .qel a file there can be no backup folder to look at.
    if (c.disk == Disk::QelIsAFile)
        return;
    // Holds for refusals as well: a call that replaced nothing must not leave an empty backup
    // folder.
    if (!c.keptText) {
        EXPECT_TRUE(backups().isEmpty()) << backups().join(u' ').toStdString();
        return;
    }
    // Stops here unless there is exactly one folder, as first() on an empty list is not allowed.
    ASSERT_EQ(backups().size(), 1);
    EXPECT_EQ(result->backupFolder, u".qel/backup/"_s + backups().first());
    EXPECT_EQ(result->replaced, QStringList{kPodfile});
    // The copy lies at the file's own relative path inside the backup folder, ios/Podfile, not
    // flattened to its name.
    EXPECT_EQ(fileContent(dirs.root + u'/' + result->backupFolder, kPodfile), *c.keptText);
}

// For the optional fields {} means none: as the read text it says that nothing stood there, which
// differs from having read an empty file.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceRead,
    ::testing::Values(
        RepairWrite{"ATextItReadIsReplacedAndKept",
                    Disk::UsersText,
                    kUsers,
                    kHealed,
                    EarlierText::Kept,
                    {},
                    true,
                    kHealed,
                    kUsers},
        RepairWrite{"ValuesSetInPlaceKeepNoCopy",
                    Disk::UsersText,
                    kUsers,
                    kHealed,
                    EarlierText::Replaced,
                    {},
                    true,
                    kHealed,
                    {}},
        RepairWrite{
            "TheSameTextWritesNothing", Disk::UsersText, kUsers, kUsers, EarlierText::Kept, {}, true, kUsers, {}},
        RepairWrite{"ANewFileWhereNothingWas", Disk::Missing, {}, kHealed, EarlierText::Kept, {}, true, kHealed, {}},
        RepairWrite{"AChangeSinceTheReadStays",
                    Disk::ChangedText,
                    kUsers,
                    kHealed,
                    EarlierText::Kept,
                    {},
                    false,
                    kUsers + "  # edited\n",
                    {}},
        RepairWrite{"AChangeAtTheLastLookStays",
                    Disk::UsersText,
                    kUsers,
                    kHealed,
                    EarlierText::Kept,
                    kUsers + "  # saved by an editor\n",
                    false,
                    kUsers + "  # saved by an editor\n",
                    {}},
        RepairWrite{
            "AFileMadeWhereNoneWasReadStays", Disk::UsersText, {}, kHealed, EarlierText::Kept, {}, false, kUsers, {}},
        RepairWrite{"AFileMadeAtTheLastLookStays",
                    Disk::Missing,
                    {},
                    kHealed,
                    EarlierText::Kept,
                    "# generated\n",
                    false,
                    "# generated\n",
                    {}},
        RepairWrite{"AFolderInItsPlaceStays", Disk::Folder, {}, kHealed, EarlierText::Kept, {}, false, {}, {}},
        RepairWrite{
            "NothingIsWrittenThroughALink", Disk::LinkOutside, kUsers, kHealed, EarlierText::Kept, {}, false, {}, {}},
        RepairWrite{"ATextThatCannotBeKeptIsNotReplaced",
                    Disk::QelIsAFile,
                    kUsers,
                    kHealed,
                    EarlierText::Kept,
                    {},
                    false,
                    kUsers,
                    {}}),
    CaseName());

TEST(SetAside, TakesWhatStandsThereIntoOneBackupFolderAtItsPathsAndPassesOverTheRest)
{
    WorkingCopyDirs dirs;
    putFile(dirs.root, kPodfile, kUsers);
    putFile(dirs.root, u"ios/Flutter/Flutter.podspec"_s, "path/to/nothing");
    const WorkingCopy copy(dirs.root);

    // The third path, ios/Podfile.lock, was never created: it must be skipped without failing the
    // call and be absent from moved.
    const auto aside = copy.setAside({kPodfile, u"ios/Flutter/Flutter.podspec"_s, u"ios/Podfile.lock"_s});
    ASSERT_TRUE(aside) << aside.error().message.toStdString();
    EXPECT_EQ(aside->moved, (QStringList{kPodfile, u"ios/Flutter/Flutter.podspec"_s}));
    EXPECT_FALSE(existsAt(dirs.root, kPodfile));
    EXPECT_FALSE(existsAt(dirs.root, u"ios/Flutter/Flutter.podspec"_s));
    EXPECT_TRUE(isFolderAt(dirs.root, u"ios/Flutter"_s)) << "the folders stay";
    const QString backup = dirs.root + u'/' + aside->backupFolder;
    EXPECT_EQ(filesBelow(backup), (QStringList{u"ios/Flutter/Flutter.podspec"_s, kPodfile}));
    EXPECT_EQ(fileContent(backup, kPodfile), kUsers);

    // The first call already took the Podfile away, so this one finds nothing: still a success,
    // with an empty backupFolder to say that none was made.
    const auto nothing = copy.setAside({kPodfile});
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->backupFolder.isEmpty());
}

// Here the link is the parent folder ios, not the file itself, so looking only at the last part of
// the path would miss it.
TEST(SetAside, RefusesWhatLiesBeyondALinkAndMovesNothing)
{
    WorkingCopyDirs dirs;
    putFile(dirs.outside, u"ios/Podfile"_s, kUsers);
    putLink(dirs.outside + u"/ios"_s, dirs.root, u"ios"_s);

    EXPECT_FALSE(WorkingCopy(dirs.root).setAside({kPodfile}));
    EXPECT_EQ(fileContent(dirs.outside, u"ios/Podfile"_s), kUsers);
    // The refusal has to come before any backup folder is prepared, so not even .qel may appear.
    EXPECT_FALSE(existsAt(dirs.root, u".qel"_s));
}
