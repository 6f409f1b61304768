#include "FilesStoreEditingTest.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

QList<WorkspaceFileItem> xcodeProject()
{
    return {{u"ios/Runner/AppDelegate.swift"_s, u"old"_s}};
}

QString contentOf(const QList<WorkspaceFileItem> &files, const QString &path)
{
    for (const WorkspaceFileItem &file : files) {
        if (file.path() == path)
            return file.content();
    }
    // A marker instead of an empty string, so that a missing file cannot pass for an empty one.
    return u"<absent>"_s;
}

// One import of a single file: what memory holds before it, and the whole list expected after it.
// Comparing the whole list also shows when a deeper file with the same ending was changed by
// mistake.
struct PlacementCase {
    const char *name;
    QList<WorkspaceFileItem> held;
    bool rootOutside; // the root lies outside the working copy
    // Relative to the working copy; empty means the working copy itself. Not used when rootOutside
    // is set.
    QString rootFolder;
    // Relative to the import root, not to the working copy: pubspec.yaml under the root mobile is
    // mobile/pubspec.yaml in memory.
    QString imported;
    QList<WorkspaceFileItem> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; a failing case then prints its name instead of its raw bytes.
void PrintTo(const PlacementCase &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace

// The base fixture is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ImportPlacement : public FilesStoreEditing, public ::testing::WithParamInterface<PlacementCase>
{
};

TEST_P(ImportPlacement, MapsThePathThroughTheRootsPlaceInTheWorkingCopy)
{
    const PlacementCase &c = GetParam();
    WorkingCopyDirs elsewhere;
    const QString importRoot = c.rootOutside ? elsewhere.outside : root + u'/' + c.rootFolder;
    putFile(importRoot, c.imported, "fresh");
    hold(c.held);

    // One file is read in each case, so the count is 1 whether it replaces a held file or adds a
    // new one.
    EXPECT_EQ(awaitTask(store.importLocalPaths({c.imported}, importRoot)), 1);
    EXPECT_EQ(store.files(), c.expected);
}

// Where the root lies in the working copy, its place decides: root mobile with pubspec.yaml gives
// mobile/pubspec.yaml, although mobile/packages/core/pubspec.yaml ends the same and sorts first.
// Only a root outside has no such place, so ios/Runner/Info.plist then replaces the held
// mobile/ios/Runner/Info.plist by its ending.
INSTANTIATE_TEST_SUITE_P(
    Roots, ImportPlacement,
    ::testing::Values(
        PlacementCase{"NestedFlutterRootUpdatesItsOwnFile",
                      {{u"mobile/packages/core/pubspec.yaml"_s, u"core"_s}, {u"mobile/pubspec.yaml"_s, u"old"_s}},
                      false,
                      u"mobile"_s,
                      u"pubspec.yaml"_s,
                      {{u"mobile/packages/core/pubspec.yaml"_s, u"core"_s}, {u"mobile/pubspec.yaml"_s, u"fresh"_s}}},
        PlacementCase{"NestedFlutterRootAddsAMissingFileUnderItself",
                      {{u"mobile/packages/core/pubspec.yaml"_s, u"core"_s}, {u"z.md"_s, u"z"_s}},
                      false,
                      u"mobile"_s,
                      u"pubspec.yaml"_s,
                      {{u"mobile/packages/core/pubspec.yaml"_s, u"core"_s},
                       {u"mobile/pubspec.yaml"_s, u"fresh"_s},
                       {u"z.md"_s, u"z"_s}}},
        PlacementCase{"ProjectRootNamesItsOwnFileNotADeeperOne",
                      {{u"mobile/ios/Runner/Info.plist"_s, u"old"_s}},
                      false,
                      QString(),
                      u"ios/Runner/Info.plist"_s,
                      {{u"ios/Runner/Info.plist"_s, u"fresh"_s}, {u"mobile/ios/Runner/Info.plist"_s, u"old"_s}}},
        PlacementCase{"RootElsewhereFallsBackToTheEndOfThePath",
                      {{u"mobile/ios/Runner/Info.plist"_s, u"old"_s}},
                      true,
                      QString(),
                      u"ios/Runner/Info.plist"_s,
                      {{u"mobile/ios/Runner/Info.plist"_s, u"fresh"_s}}}),
    CaseName());

TEST_F(FilesStoreEditing, AnImportThatReadsNothingChangesNothing)
{
    putFile(root, u"ios/Pods/Pods.h"_s);
    putFile(root, u"ios/build/DerivedData/info.plist"_s);
    // The size is given explicitly, and the bytes 0xFF and 0xFE never occur in UTF-8, so this file
    // cannot be read as text.
    putFile(root, u"assets/logo.png"_s, QByteArray("\x89PNG\r\n\x1a\n\xff\xfe", 10));
    putFolder(root, u"ios/Runner"_s);
    hold(xcodeProject(), u"ios/Runner/AppDelegate.swift"_s);
    // A status set by hand, so that even a line reporting zero files would show up as a change.
    store.setStatus(u"before"_s);

    // Each path is refused for its own reason: empty, climbing out through "..", inside Pods,
    // inside ios/build, not text, a folder, and absent from the disk.
    const QStringList paths{QString(),
                            u"../p1/ios/Runner/AppDelegate.swift"_s,
                            u"ios/Pods/Pods.h"_s,
                            u"ios/build/DerivedData/info.plist"_s,
                            u"assets/logo.png"_s,
                            u"ios/Runner"_s,
                            u"missing.swift"_s};
    EXPECT_EQ(awaitTask(store.importLocalPaths(paths, root)), 0);
    EXPECT_EQ(store.files(), xcodeProject());
    EXPECT_EQ(store.status(), u"before"_s);
    EXPECT_FALSE(store.isDirty());
    EXPECT_EQ(count(kUpload), 0);
}

TEST_F(FilesStoreEditing, AnImportTakesWholeTextsOnlyAndSavesThem)
{
    // A DerivedData folder at the top level is imported, unlike the one below ios/build in the
    // test above.
    putFile(root, u"DerivedData/info.plist"_s, "top-level");
    putFile(root, u"ios/Runner/AppDelegate.swift"_s, "import UIKit");
    putFile(root, u"ios/Runner/Info.plist"_s, "<plist/>");
    // One character past the limit for a held text. Each 'x' is one byte, so the byte count and
    // the character count agree.
    putFile(root, u"ios/Runner/Huge.swift"_s, QByteArray(WorkingCopy::maxHeldCharacters + 1, 'x'));
    WorkingCopyDirs elsewhere;
    putFile(elsewhere.outside, u"secret.json"_s, "{}");
    // The link lies inside the root but its target does not, so this path must not be imported.
    putLink(elsewhere.outside + u"/secret.json"_s, root, u"ios/Runner/Link.json"_s);
    // Memory holds an older text of the file the tool made too large to hold.
    hold(xcodeProject() + QList<WorkspaceFileItem>{{u"ios/Runner/Huge.swift"_s, u"older"_s}},
         u"ios/Runner/AppDelegate.swift"_s);

    // The leading "./" must be cleaned away, so that the path updates the held AppDelegate.swift
    // instead of adding a second entry.
    const QStringList paths{u"DerivedData/info.plist"_s, u"./ios/Runner/AppDelegate.swift"_s,
                            u"ios/Runner/Info.plist"_s, u"ios/Runner/Huge.swift"_s, u"ios/Runner/Link.json"_s};
    // Five paths give four: the link is left out, while Huge.swift counts although its text is not
    // held.
    EXPECT_EQ(awaitTask(store.importLocalPaths(paths, root)), 4);

    // The order is by character code, so the capital D of DerivedData comes before ios.
    EXPECT_EQ(pathsOf(store.files()), (QStringList{u"DerivedData/info.plist"_s, u"ios/Runner/AppDelegate.swift"_s,
                                                   u"ios/Runner/Huge.swift"_s, u"ios/Runner/Info.plist"_s}));
    EXPECT_EQ(contentOf(store.files(), u"ios/Runner/AppDelegate.swift"_s), u"import UIKit"_s);
    EXPECT_EQ(store.status(), u"Synced 4 iOS/Xcode file(s) to cloud"_s);
    EXPECT_FALSE(store.isDirty());
    EXPECT_EQ(cloudText(u"ios/Runner/Info.plist"_s), u"<plist/>"_s);
    // A text too long to hold whole stays on disk as the tool left it, and goes to the service whole.
    EXPECT_TRUE(store.files().contains(WorkspaceFileItem::onDisk(u"ios/Runner/Huge.swift"_s)));
    // The save must not write memory's "older" text over the file on disk.
    EXPECT_EQ(fileContent(root, u"ios/Runner/Huge.swift"_s), QByteArray(WorkingCopy::maxHeldCharacters + 1, 'x'));
    EXPECT_EQ(cloudText(u"ios/Runner/Huge.swift"_s), QString(WorkingCopy::maxHeldCharacters + 1, u'x'));
}

// Placing a file and sending it are separate results: the import still returns 1, while the status
// and the dirty flag report that the service did not get it.
TEST_F(FilesStoreEditing, AnImportWhoseUploadFailedDoesNotClaimToHaveSynced)
{
    putFile(root, u"ios/Runner/Info.plist"_s, "<plist/>");
    // This has to come before the import, which starts the upload itself.
    failUploads();
    EXPECT_EQ(awaitTask(store.importLocalPaths({u"ios/Runner/Info.plist"_s}, root)), 1);
    EXPECT_EQ(store.status(), u"Cloud backup failed: boom"_s);
    EXPECT_TRUE(store.isDirty());
}

TEST_F(FilesStoreEditing, AFolderImportBringsItsNativeProjectFiles)
{
    const QStringList found{u"ios/Flutter/Debug.xcconfig"_s, u"ios/Podfile"_s,
                            u"ios/Runner/Assets.xcassets/AppIcon.appiconset/Contents.json"_s,
                            u"ios/Runner/Runner.entitlements"_s};
    for (const QString &path : found)
        putFile(root, path);
    // The import must skip all of these. The later backup still takes in the last three, but not
    // the two under Pods.
    for (const QString &path : {u"ios/Pods/Manifest.lock"_s, u"ios/Pods/Target/Pod.h"_s, u"ios/Runner/AppDelegate.o"_s,
                                u"ios/.dart_tool/x.json"_s, u"ios/.symlinks/plugins/a/ios/A.m"_s})
        putFile(root, path);

    // What the import itself placed, before its save's backup reads the disk back.
    QStringList imported;
    // Declared after the list the lambda writes to, so it is destroyed first and ends the
    // connection before that list goes away.
    const QObject watching;
    QObject::connect(&store, &FilesStore::filesChanged, &watching, [&] {
        // Keeps the first list that is not empty; later signals would show the fuller one read
        // back for the backup.
        if (imported.isEmpty())
            imported = pathsOf(store.files());
    });
    EXPECT_EQ(awaitTask(store.importLocalFolder(u"ios"_s, root)), 4);
    EXPECT_EQ(imported, found);
    // The backup sends what the disk holds, outside the dependency folders.
    const QStringList leftByTools{u"ios/.dart_tool/x.json"_s, u"ios/.symlinks/plugins/a/ios/A.m"_s,
                                  u"ios/Runner/AppDelegate.o"_s};
    QStringList everyFile = leftByTools + found;
    everyFile.sort();
    EXPECT_EQ(pathsOf(store.files()), everyFile);
    EXPECT_EQ(sentPaths(requestsOf(kUpload).constLast()), pathsOf(store.files()));
}

TEST_F(FilesStoreEditing, AFolderImportStopsAtItsLimitInWalkOrder)
{
    // Padding to three digits makes name order equal number order; without it F10 would sort
    // before F2.
    for (int i = 0; i < 300; ++i)
        putFile(root, u"mobile/ios/Runner/F%1.swift"_s.arg(i, 3, 10, QChar(u'0')));
    // Dependencies count against nothing, wherever the iOS project lies.
    putFile(root, u"mobile/ios/Pods/A/A.h"_s);

    // What the import itself placed, before its save's backup reads the disk back.
    QStringList imported;
    const QObject watching;
    QObject::connect(&store, &FilesStore::filesChanged, &watching, [&] {
        if (imported.isEmpty())
            imported = pathsOf(store.files());
    });
    EXPECT_EQ(awaitTask(store.importLocalFolder(u"ios"_s, root + u"/mobile"_s, 120)), 120);
    // Stops here on a wrong size, since constFirst() and constLast() must not be called on an
    // empty list.
    ASSERT_EQ(imported.size(), 120);
    EXPECT_EQ(imported.constFirst(), u"mobile/ios/Runner/F000.swift"_s);
    // Numbering starts at F000, so the 120th file is F119. Pods sorts before Runner, so a counted
    // A.h would have taken a place and ended the list at F118.
    EXPECT_EQ(imported.constLast(), u"mobile/ios/Runner/F119.swift"_s);
    // The backup sends every file of the working copy, past the import's limit too.
    EXPECT_EQ(store.files().size(), 300);
}

TEST_F(FilesStoreEditing, AFolderImportOfAMissingFolderReadsNothing)
{
    EXPECT_EQ(awaitTask(store.importLocalFolder(u"ios"_s, root)), 0);
    putFile(root, u"web/manifest.json"_s, "{}");
    // A folder that sanitises to nothing is the root itself.
    EXPECT_EQ(awaitTask(store.importLocalFolder(u".."_s, root)), 1);
    // With the root as the folder, the file keeps its path from there, web/ included.
    EXPECT_EQ(pathsOf(store.files()), QStringList{u"web/manifest.json"_s});
}

namespace {

// Files to import together and the exact status line expected. The number of paths is also the
// expected count, so each path must be one the import accepts.
struct ImportKindCase {
    const char *name;
    QStringList paths;
    QString status;
};

void PrintTo(const ImportKindCase &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace

class ImportWords : public FilesStoreEditing, public ::testing::WithParamInterface<ImportKindCase>
{
};

// What an import synced is named by the files' own kind (the npm heal's package.json is no
// iOS/Xcode file); files of several kinds are named by their count alone.
TEST_P(ImportWords, NameTheKindOfTheFilesSynced)
{
    const ImportKindCase &c = GetParam();
    for (const QString &path : c.paths)
        putFile(root, path, "text");
    // Memory already holds a Swift file, so a status worded from the whole list instead of the
    // imported files would fail the Node.js and Flutter cases.
    hold(xcodeProject());

    EXPECT_EQ(awaitTask(store.importLocalPaths(c.paths, root)), c.paths.size());
    EXPECT_EQ(store.status(), c.status);
}

// The kind does not follow the extension alone: lib/main.dart and pubspec.yaml are both Flutter
// and give one name, while package.json beside lib/main.dart gives only "2 file(s)".
INSTANTIATE_TEST_SUITE_P(
    Kinds, ImportWords,
    ::testing::Values(
        ImportKindCase{"a_package_json", {u"package.json"_s}, u"Synced 1 Node.js file(s) to cloud"_s},
        ImportKindCase{
            "a_web_folder", {u"web/package.json"_s, u"web/app/page.tsx"_s}, u"Synced 2 Node.js file(s) to cloud"_s},
        ImportKindCase{"dart_sources", {u"lib/main.dart"_s, u"pubspec.yaml"_s}, u"Synced 2 Flutter file(s) to cloud"_s},
        ImportKindCase{
            "an_ios_folder", {u"ios/Runner/Info.plist"_s, u"ios/Podfile"_s}, u"Synced 2 iOS/Xcode file(s) to cloud"_s},
        ImportKindCase{"files_of_two_kinds", {u"package.json"_s, u"lib/main.dart"_s}, u"Synced 2 file(s) to cloud"_s}),
    CaseName());
