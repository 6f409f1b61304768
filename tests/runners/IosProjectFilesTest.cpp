/*
 * Checks the small helpers that the iOS repair relies on: reading the project name, listing files
 * under ios/, finding the Flutter SDK and handling files through ProjectFolder. Each test lays out
 * real files and links in the fixture's folders and calls one helper directly, with no tool run.
 * Two rules recur: links that lead out of the project are not followed, and replaced folders are
 * moved to .qel/backup instead of being deleted.
 */
#include "workspace/runners/LocalXcodeRunnerInternal.h"
#include "workspace/runners/ProjectFolder.h"

#include "IosProjectFixture.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace qel::LocalXcodeRunner;
using namespace Qt::StringLiterals;

namespace {

using IosProjectFiles = IosProjectTest;

// Both fields are optional for different reasons: no pubspec means that no file is written, and no
// projectName means that no name line is found.
struct PubspecCase {
    const char *name;
    std::optional<QByteArray> pubspec;
    std::optional<QString> projectName;
};

class PubspecName : public IosProjectTest, public ::testing::WithParamInterface<PubspecCase>
{
};

TEST_P(PubspecName, FirstNameLineGivesTheBareName)
{
    if (GetParam().pubspec)
        write(u"pubspec.yaml"_s, *GetParam().pubspec);
    EXPECT_EQ(readPubspecName(root()), GetParam().projectName);
}

// The search goes line by line and ignores indentation, so "  name: inner" wins over a later
// top-level "name: outer". A bare "name:" gives an empty name, while a file without such a line
// gives no value at all.
INSTANTIATE_TEST_SUITE_P(Cases, PubspecName,
                         ::testing::Values(PubspecCase{"Plain", QByteArray("name: shop\nversion: 1.0.0\n"), u"shop"_s},
                                           PubspecCase{"DoubleQuoted", QByteArray("name: \"shop\"\n"), u"shop"_s},
                                           PubspecCase{"SingleQuoted", QByteArray("name: 'shop'\n"), u"shop"_s},
                                           PubspecCase{"IndentedLineFirstWins",
                                                       QByteArray("dep:\n  name: inner\nname: outer\n"), u"inner"_s},
                                           PubspecCase{"CarriageReturnLines",
                                                       QByteArray("version: 1\r\n\tname: shop\r\n"), u"shop"_s},
                                           PubspecCase{"NothingAfterName", QByteArray("name:\n"), QString()},
                                           PubspecCase{"NoNameLine", QByteArray("version: 1\n"), std::nullopt},
                                           PubspecCase{"NoPubspec", std::nullopt, std::nullopt}),
                         CaseName());

// The snapshot names files relative to the project root; comparing two of them shows what a create
// has added.
TEST_F(IosProjectFiles, SnapshotListsFilesUnderIosButNotPodsOrDartTool)
{
    write(u"ios/Runner/Info.plist"_s, "x");
    write(u"ios/.hidden"_s, "x");
    write(u"ios/Pods/Flutter/Flutter.h"_s, "x");
    // The .dart_tool folder is skipped below ios/Flutter too, not just directly under ios/.
    write(u"ios/Flutter/.dart_tool/state"_s, "x");
    write(u"ios/Podfile"_s, "x");
    write(u"lib/main.dart"_s, "x");
    // Folders are not entries themselves, so an empty one leaves no trace.
    makeFolder(u"ios/Empty"_s);
    writeAt(outside(u"linked/inside.txt"_s), "x");
    // A link to a folder is not entered, so inside.txt stays out of the set. The link to a single
    // file below is listed under its own name.
    ASSERT_TRUE(QFile::link(outside(u"linked"_s), path(u"ios/.symlinks"_s)));
    ASSERT_TRUE(QFile::link(outside(u"linked/inside.txt"_s), path(u"ios/file-link"_s)));

    EXPECT_EQ(snapshotIosFiles(root()),
              (QSet<QString>{u"ios/Runner/Info.plist"_s, u"ios/.hidden"_s, u"ios/Podfile"_s, u"ios/file-link"_s}));
}

TEST_F(IosProjectFiles, SnapshotWithoutIosFolderIsEmpty)
{
    EXPECT_TRUE(snapshotIosFiles(root()).isEmpty());
}

TEST_F(IosProjectFiles, SdkRootIsTwoFoldersAboveFlutterWhenItHoldsTheTools)
{
    writeAt(outside(u"sdk/bin/flutter"_s), "#!/bin/sh\n");
    // The SDK is recognised by this folder: from sdk/bin/flutter, two levels up is sdk, which
    // holds packages/flutter_tools.
    QDir().mkpath(outside(u"sdk/packages/flutter_tools"_s));
    EXPECT_EQ(flutterSdkRoot(outside(u"sdk/bin/flutter"_s)), outside(u"sdk"_s));

    // A link in a shared bin folder is not resolved.
    QDir().mkpath(outside(u"usr/bin"_s));
    ASSERT_TRUE(QFile::link(outside(u"sdk/bin/flutter"_s), outside(u"usr/bin/flutter"_s)));
    // Two levels above this link is usr, which lacks the tools folder, so there is no answer even
    // though the link's target is a real SDK.
    EXPECT_EQ(flutterSdkRoot(outside(u"usr/bin/flutter"_s)), std::nullopt);
}

TEST_F(IosProjectFiles, FolderReadsAndWritesStayInside)
{
    const ProjectFolder project(root());
    writeAt(outside(u"secret.txt"_s), "secret");
    makeFolder(u"ios"_s);
    // The link lies inside the project but its target does not, so each operation below must
    // refuse it.
    ASSERT_TRUE(QFile::link(outside(u"secret.txt"_s), path(u"ios/Podfile"_s)));

    EXPECT_TRUE(project.leadsOutside(u"ios/Podfile"_s));
    // Reported as absent although the target exists, so a caller treats it like a missing file.
    EXPECT_FALSE(project.exists(u"ios/Podfile"_s));
    EXPECT_EQ(project.readText(u"ios/Podfile"_s), std::nullopt);
    EXPECT_FALSE(project.replace(u"ios/Podfile"_s, std::nullopt, "overwritten", ProjectFolder::EarlierText::Kept));
    EXPECT_FALSE(project.setAside({u"ios/Podfile"_s}));
    // Read with QFile directly, because the project folder would refuse, to show that neither the
    // replace nor the move touched the target.
    QFile secret(outside(u"secret.txt"_s));
    ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
    EXPECT_EQ(secret.readAll(), "secret");

    // An ordinary path in the same folder works, so the refusals above come from the link.
    EXPECT_TRUE(project.replace(u"ios/Other"_s, std::nullopt, "ok", ProjectFolder::EarlierText::Kept));
    EXPECT_EQ(project.readText(u"ios/Other"_s), u"ok"_s);
    EXPECT_FALSE(project.leadsOutside(u"ios/Other"_s));
}

TEST_F(IosProjectFiles, FolderKeepsABackupInsteadOfDeleting)
{
    const ProjectFolder project(root());
    write(u"ios/Runner/Info.plist"_s, "x");

    const auto first = project.moveToBackup(u"ios"_s);
    ASSERT_TRUE(first);
    // The returned path is relative to the project and names the moved folder itself, so its
    // former content lies directly below it.
    EXPECT_TRUE(first->startsWith(u".qel/backup/"_s));
    EXPECT_TRUE(exists(*first + u"/Runner/Info.plist"_s));
    EXPECT_FALSE(exists(u"ios"_s));

    write(u"ios/Runner/Info.plist"_s, "y");
    const auto second = project.moveToBackup(u"ios"_s);
    ASSERT_TRUE(second);
    // Two backups of the same folder in quick succession must get different places, or the second
    // would replace the first.
    EXPECT_NE(*second, *first);
    EXPECT_EQ(read(*second + u"/Runner/Info.plist"_s), "y");
}

// Thinning is the working copy's, and never in the middle of a build whose next step may replace
// the only other copy of a file a backup holds.
TEST_F(IosProjectFiles, FolderKeepsABackupWithoutThinningTheExpiredOnes)
{
    const ProjectFolder project(root());
    write(u"ios/Runner/Info.plist"_s, "x");
    write(u"lib/main.dart"_s, "void main() {}\n");
    // A backup dated 2020 whose file equals the current one, which makes it an obvious candidate
    // for thinning. It must still be there after the move.
    write(u".qel/backup/20200101-000000/lib/main.dart"_s, "void main() {}\n");

    ASSERT_TRUE(project.moveToBackup(u"ios"_s));
    EXPECT_EQ(read(u".qel/backup/20200101-000000/lib/main.dart"_s), "void main() {}\n");
}

TEST_F(IosProjectFiles, FolderRefusesABackupFolderThatLeadsOutside)
{
    const ProjectFolder project(root());
    write(u"ios/Runner/Info.plist"_s, "x");
    QDir().mkpath(outside(u"qel"_s));
    // The backup folder would lie behind this link, so moving ios/ there would carry the files out
    // of the project.
    ASSERT_TRUE(QFile::link(outside(u"qel"_s), path(u".qel"_s)));

    EXPECT_FALSE(project.moveToBackup(u"ios"_s));
    // The refusal leaves the source complete, and the outside folder gets no partial copy.
    EXPECT_TRUE(exists(u"ios/Runner/Info.plist"_s));
    EXPECT_TRUE(QDir(outside(u"qel"_s)).isEmpty());
}

} // namespace
