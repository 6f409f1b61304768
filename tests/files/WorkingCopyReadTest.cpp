/*
 * Checks how a working copy on disk is found, listed and read, using real files, links, a pipe and
 * folder permissions. The tests build a small tree below a root, call WorkingCopy on it and
 * compare what comes back with exact lists. Three stages are covered: picking the Flutter or Node
 * project folder, reading the whole project into memory, and fetching for an upload the texts that
 * memory does not hold. The project read sorts what it meets into held files, files listed without
 * text, names left out and folders it could not list, so many tests check several of these
 * together.
 */
#include "FilesTestSupport.h"

#include "workspace/files/WorkingCopy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

using Reason = LeftOutFile::Reason;

// Keeps the order of the read, so comparing the result with a literal list checks the sorting as
// well as which files were found.
QStringList paths(const ProjectRead &read)
{
    QStringList result;
    for (const WorkspaceFileItem &file : read.files)
        result.append(file.path());
    return result;
}

// The files are added from the weakest candidate to the strongest, so each new one must win over
// those already there: the root itself comes before "mobile", and "mobile" before "flutter".
TEST(ProjectRoots, FlutterRootFromTheCandidatesInOrder)
{
    WorkingCopyDirs dirs;
    // One object serves the whole test while the tree changes below it, so a root remembered from
    // the first call would fail the later expectations.
    const WorkingCopy copy(dirs.root);
    putFile(dirs.root, u"flutter/pubspec.yaml"_s);
    EXPECT_EQ(copy.flutterProjectRoot(), dirs.root + u"/flutter"_s);
    putFile(dirs.root, u"mobile/pubspec.yaml"_s);
    EXPECT_EQ(copy.flutterProjectRoot(), dirs.root + u"/mobile"_s);
    putFile(dirs.root, u"pubspec.yaml"_s);
    EXPECT_EQ(copy.flutterProjectRoot(), dirs.root);
}

// With only build outputs, tool folders and a link to look at, the search must answer nullopt. The
// one real package added at the end shows that the same search does reach two levels down.
TEST(ProjectRoots, FlutterRootByADeepSearchThatSkipsBuildOutputsAndLinks)
{
    WorkingCopyDirs dirs;
    const WorkingCopy copy(dirs.root);
    putFile(dirs.root, u"build/pubspec.yaml"_s);
    putFile(dirs.root, u"android/app/build/pubspec.yaml"_s);
    putFile(dirs.root, u"packages/x/build/pubspec.yaml"_s);
    putFile(dirs.root, u"packages/x/.dart_tool/pubspec.yaml"_s);
    // If the search followed the link, this file would turn up as "linked/pubspec.yaml" and a
    // folder outside the working copy would become the project root.
    putFile(dirs.outside, u"pubspec.yaml"_s);
    putLink(dirs.outside, dirs.root, u"linked"_s);
    EXPECT_EQ(copy.flutterProjectRoot(), std::nullopt);

    putFile(dirs.root, u"packages/app_core/pubspec.yaml"_s);
    EXPECT_EQ(copy.flutterProjectRoot(), dirs.root + u"/packages/app_core"_s);
}

// Folder names to skip must be matched on the path below the root. Matched on the absolute path,
// the "build" above the copy would hide everything in it.
TEST(ProjectRoots, AFolderNamedBuildAboveTheWorkingCopyDoesNotHideTheProject)
{
    QTemporaryDir base;
    const QString root = base.path() + u"/build/copy"_s;
    putFile(root, u"packages/app_core/pubspec.yaml"_s);
    EXPECT_EQ(WorkingCopy(root).flutterProjectRoot(), root + u"/packages/app_core"_s);
}

// Folders count as entries too. With 797 files, "a" and its files make 798, "z" is 799 and its
// pubspec.yaml is 800, the last one examined. One file more pushes it to 801, and the answer is
// then nullopt.
TEST(ProjectRoots, TheDeepSearchExaminesAtMost800Entries)
{
    // Walk order: "a" (1), its files, then "z" and "z/pubspec.yaml".
    const auto rootWithFilesBefore = [](const QString &root, int files) {
        for (int i = 0; i < files; ++i)
            putFile(root, u"a/f%1"_s.arg(i, 3, 10, QLatin1Char('0')));
        putFile(root, u"z/pubspec.yaml"_s);
    };
    WorkingCopyDirs found;
    rootWithFilesBefore(found.root, 797); // pubspec.yaml is entry 800
    EXPECT_EQ(WorkingCopy(found.root).flutterProjectRoot(), found.root + u"/z"_s);

    WorkingCopyDirs missed;
    rootWithFilesBefore(missed.root, 798); // entry 801
    EXPECT_EQ(WorkingCopy(missed.root).flutterProjectRoot(), std::nullopt);

    // Dependency folders are not searched, so they do not use up the budget.
    WorkingCopyDirs dependencies;
    // 900 is more than the whole budget of 800, so the package below would be missed if these
    // files were counted.
    for (int i = 0; i < 900; ++i)
        putFile(dependencies.root, u"node_modules/f%1"_s.arg(i));
    putFile(dependencies.root, u"packages/app/pubspec.yaml"_s);
    EXPECT_EQ(WorkingCopy(dependencies.root).flutterProjectRoot(), dependencies.root + u"/packages/app"_s);
}

// Unlike the Flutter root there is no deep search here: a package.json in "frontend" is not found
// at all. "web" wins over "apps/web" when both have one.
TEST(ProjectRoots, NodeRootFromTheCandidatesOnly)
{
    WorkingCopyDirs dirs;
    const WorkingCopy copy(dirs.root);
    putFile(dirs.root, u"frontend/package.json"_s);
    EXPECT_EQ(copy.nodeProjectRoot(), std::nullopt);
    putFile(dirs.root, u"apps/web/package.json"_s);
    EXPECT_EQ(copy.nodeProjectRoot(), dirs.root + u"/apps/web"_s);
    putFile(dirs.root, u"web/package.json"_s);
    EXPECT_EQ(copy.nodeProjectRoot(), dirs.root + u"/web"_s);
}

TEST(ProjectRoots, SourceSignsOnDisk)
{
    WorkingCopyDirs dirs;
    // A root that does not exist is an ordinary case: the calls answer false, nullopt and an empty
    // list.
    const WorkingCopy missing(dirs.root + u"/absent"_s);
    EXPECT_FALSE(missing.hasSourceFilesOnDisk());
    EXPECT_EQ(missing.nodeProjectRoot(), std::nullopt);
    EXPECT_TRUE(missing.readProject().files.isEmpty());

    const WorkingCopy copy(dirs.root);
    putFile(dirs.root, u"README.md"_s);
    EXPECT_FALSE(copy.hasSourceFilesOnDisk());
    // The folder alone is enough of a sign, with no file in it, whereas the README above is not.
    putFolder(dirs.root, u"lib"_s);
    EXPECT_TRUE(copy.hasSourceFilesOnDisk());
}

TEST(ProjectRead, ReadsEveryFileOfTheProjectSortedByPathHiddenOnesIncluded)
{
    WorkingCopyDirs dirs;
    putFile(dirs.root, u"lib/main.dart"_s, "void main() {}");
    putFile(dirs.root, u"README.md"_s, "# Readme");
    putFile(dirs.root, u"Dockerfile"_s, "FROM x");
    // This pair pins the sort order: whole paths are compared character by character, and '.'
    // comes before '/', so "a.b/x.md" precedes "a/x.md". Comparing folder by folder would put "a"
    // first.
    putFile(dirs.root, u"a.b/x.md"_s);
    putFile(dirs.root, u"a/x.md"_s);
    putFile(dirs.root, u"LICENSE"_s, "MIT");
    // An empty file is still held: its empty text must not be mistaken for text that was not
    // loaded.
    putFile(dirs.root, u"notes.txt"_s, "");
    putFile(dirs.root, u".env"_s, "SECRET=1");
    putFile(dirs.root, u".gitignore"_s);
    putFile(dirs.root, u".github/workflows/ci.yml"_s);
    putFile(dirs.root, u"src/.hidden/x.ts"_s);
    // Hidden files are read, but what lies in ".qel" and ".git" is not, and neither is reported in
    // leftOut.
    putFile(dirs.root, u".qel/checkout.json"_s);
    putFile(dirs.root, u".git/HEAD"_s);
    // A folder with a file's name must not be listed as a file.
    putFolder(dirs.root, u"empty.json"_s);

    const ProjectRead read = WorkingCopy(dirs.root).readProject();
    EXPECT_EQ(paths(read), (QStringList{u".env"_s, u".github/workflows/ci.yml"_s, u".gitignore"_s, u"Dockerfile"_s,
                                        u"LICENSE"_s, u"README.md"_s, u"a.b/x.md"_s, u"a/x.md"_s, u"lib/main.dart"_s,
                                        u"notes.txt"_s, u"src/.hidden/x.ts"_s}));
    EXPECT_EQ(read.files.at(8).content(), u"void main() {}"_s);
    EXPECT_TRUE(std::all_of(read.files.cbegin(), read.files.cend(), [](const auto &file) { return file.isHeld(); }));
    EXPECT_TRUE(read.isComplete());
    EXPECT_TRUE(read.leftOut.isEmpty());
}

// Files too big, too long or not text stay in the list without their content, so they are still
// known to exist. Only a name that cannot be a project path drops out into leftOut.
TEST(ProjectRead, ListsWhatMemoryDoesNotHoldWithoutItsText)
{
    WorkingCopyDirs dirs;
    // At both bounds at once: 500000 bytes holding 400000 characters.
    const QByteArray atLimits = QByteArray(300000, 'a') + QString(100000, QChar(0x00E9)).toUtf8();
    // Stops the test if the byte bound moves, since the sample would then no longer sit exactly on
    // it.
    ASSERT_EQ(atLimits.size(), WorkingCopy::maxHeldBytes);
    putFile(dirs.root, u"exact.json"_s, atLimits);
    putFile(dirs.root, u"large.json"_s, atLimits + 'a');
    // Plain ASCII takes one byte a character, so this file passes the character bound while
    // staying below the byte bound.
    putFile(dirs.root, u"long.md"_s, QByteArray(WorkingCopy::maxHeldCharacters + 1, 'a'));
    putFile(dirs.root, u"logo.png"_s, "\x89PNG\r\n\x1a\n\xff");
    // The byte order mark is expected back as U+FEFF at the start of the text, not stripped.
    putFile(dirs.root, u"bom.json"_s, QByteArray("\xEF\xBB\xBF{}"));
    putFile(dirs.root, u"back\\slash.txt"_s, "a name no project path may have");
    putFile(dirs.root, u"file..txt"_s, "dots inside a name are fine");
    // A pipe would block a reader that opened it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dirs.root + u"/pipe.json"_s).constData(), 0600), 0);

    const ProjectRead read = WorkingCopy(dirs.root).readProject();
    EXPECT_EQ(read.files, (QList<WorkspaceFileItem>{{u"bom.json"_s, u"\uFEFF{}"_s},
                                                    {u"exact.json"_s, QString::fromUtf8(atLimits)},
                                                    {u"file..txt"_s, u"dots inside a name are fine"_s},
                                                    WorkspaceFileItem::onDisk(u"large.json"_s),
                                                    WorkspaceFileItem::onDisk(u"logo.png"_s),
                                                    WorkspaceFileItem::onDisk(u"long.md"_s),
                                                    WorkspaceFileItem::onDisk(u"pipe.json"_s)}));
    // Listed, never read: a file that cannot be read is never taken for one that is gone.
    EXPECT_EQ(read.unreadable, QStringList{u"pipe.json"_s});
    EXPECT_EQ(read.leftOut, (QList<LeftOutFile>{{u"back\\slash.txt"_s, Reason::UnsafeName}}));
    // Complete means that every folder could be listed; a file left out or unreadable does not
    // change it.
    EXPECT_TRUE(read.isComplete());
    EXPECT_EQ(WorkingCopy::readText(dirs.root + u"/pipe.json"_s).error(), Reason::Unreadable);
}

TEST(ProjectRead, HasNoLimitOnTheNumberOfFiles)
{
    WorkingCopyDirs dirs;
    for (int i = 0; i < 1500; ++i)
        putFile(dirs.root, u"src/f%1.ts"_s.arg(i, 4, 10, QLatin1Char('0')));
    // Sorts before everything in "src/" though it is written last, so the first place shows that
    // the order does not come from creation.
    putFile(dirs.root, u"pubspec.yaml"_s, "name: app");
    const ProjectRead read = WorkingCopy(dirs.root).readProject();
    EXPECT_EQ(read.files.size(), 1501);
    EXPECT_EQ(read.files.constFirst().path(), u"pubspec.yaml"_s);
    EXPECT_TRUE(std::is_sorted(read.files.begin(), read.files.end(),
                               [](const auto &a, const auto &b) { return pathPrecedes(a.path(), b.path()); }));
}

// The same folder name is skipped or read depending on where it stands: "build" directly in
// "mobile", beside its pubspec.yaml, is skipped, but "mobile/lib/build" is source.
TEST(ProjectRead, LeavesDependencyAndBuildFoldersUnreadWhereToolchainsPutThem)
{
    WorkingCopyDirs dirs;
    putFile(dirs.root, u"mobile/pubspec.yaml"_s, "name: app");
    putFile(dirs.root, u"mobile/build/generated.json"_s);
    putFile(dirs.root, u"mobile/.dart_tool/package_config.json"_s);
    putFile(dirs.root, u"mobile/ios/Pods/Target/a.swift"_s);
    putFile(dirs.root, u"mobile/ios/Podfile.lock"_s);
    putFile(dirs.root, u"mobile/lib/build/keep.dart"_s);
    // Shares its first letters with the skipped "build" folder beside it, so a match on a bare
    // path prefix would lose this file.
    putFile(dirs.root, u"mobile/android/app/build.gradle"_s);
    putFile(dirs.root, u"mobile/android/app/build/out.json"_s);
    putFile(dirs.root, u"mobile/android/.gradle/cache.json"_s);
    putFile(dirs.root, u"apps/web/package.json"_s, "{}");
    putFile(dirs.root, u"apps/web/node_modules/pkg/index.js"_s);
    putFile(dirs.root, u"apps/web/build/out.js"_s);
    putFile(dirs.root, u"apps/web/.next/server.js"_s);
    putFile(dirs.root, u"apps/web/tsconfig.tsbuildinfo"_s);
    putFile(dirs.root, u"incremental.tsbuildinfo"_s);
    putFile(dirs.root, u"packages/x/node_modules/y/i.js"_s);
    putFile(dirs.root, u"vendor/.git/HEAD"_s);
    // The same names where no toolchain puts them are ordinary source.
    putFile(dirs.root, u"build/app.json"_s);
    putFile(dirs.root, u"lib/pods/pod.dart"_s);
    putFile(dirs.root, u"src/build/x.ts"_s);
    putFile(dirs.root, u"src/Pods/y.ts"_s);

    const ProjectRead read = WorkingCopy(dirs.root).readProject();
    EXPECT_EQ(paths(read), (QStringList{u"apps/web/package.json"_s, u"build/app.json"_s, u"lib/pods/pod.dart"_s,
                                        u"mobile/android/app/build.gradle"_s, u"mobile/lib/build/keep.dart"_s,
                                        u"mobile/pubspec.yaml"_s, u"src/Pods/y.ts"_s, u"src/build/x.ts"_s}));
    EXPECT_TRUE(read.isComplete());
}

// Links are passed over silently, whether they lead to a folder or a file: they appear neither in
// files nor in leftOut.
TEST(ProjectRead, NeverFollowsSymlinks)
{
    WorkingCopyDirs dirs;
    putFile(dirs.outside, u"secret.json"_s, "{\"token\":1}");
    putFile(dirs.outside, u"lib/stolen.dart"_s);
    putLink(dirs.outside, dirs.root, u"shared"_s);
    putLink(dirs.outside + u"/secret.json"_s, dirs.root, u"config.json"_s);
    putFile(dirs.root, u"main.ts"_s);

    const ProjectRead read = WorkingCopy(dirs.root).readProject();
    EXPECT_EQ(paths(read), QStringList{u"main.ts"_s});
    EXPECT_TRUE(read.leftOut.isEmpty());
}

TEST(ProjectRead, AFolderThatCannotBeListedMakesTheReadIncomplete)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser lists every folder";
    WorkingCopyDirs dirs;
    putFile(dirs.root, u"main.ts"_s);
    putFile(dirs.root, u"locked/inside.ts"_s);
    // Write permission alone lets no one list the folder, so its content is unknown rather than
    // empty.
    ASSERT_TRUE(QFile::setPermissions(dirs.root + u"/locked"_s, QFileDevice::WriteOwner));
    const ProjectRead read = WorkingCopy(dirs.root).readProject();
    // Permissions come back before the expectations, so the folder can be listed and removed again
    // whatever they find.
    QFile::setPermissions(dirs.root + u"/locked"_s,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(read.unlistedFolders, QStringList{u"locked"_s});
    EXPECT_FALSE(read.isComplete());
}

// An item that already holds its text passes through as it is, and "a.ts" need not even be on
// disk. The others are read now, without the bounds that kept them out of memory. "gone.md" has no
// file and appears in neither list, while a link is named as unreadable.
TEST(UploadRead, ReadsWhatMemoryDoesNotHoldAndLeavesOutWhatIsNotText)
{
    WorkingCopyDirs dirs;
    const QByteArray big = QByteArray(WorkingCopy::maxHeldBytes + 10, 'b');
    putFile(dirs.root, u"big.json"_s, big);
    putFile(dirs.root, u"logo.png"_s, "\x89PNG\xff");
    putFile(dirs.outside, u"secret.txt"_s, "outside");
    putLink(dirs.outside + u"/secret.txt"_s, dirs.root, u"linked.txt"_s);

    // The link leads outside: it is not read.
    const UploadRead read = WorkingCopy(dirs.root).readForUpload({{u"a.ts"_s, u"held"_s},
                                                                  WorkspaceFileItem::onDisk(u"big.json"_s),
                                                                  WorkspaceFileItem::onDisk(u"gone.md"_s),
                                                                  WorkspaceFileItem::onDisk(u"linked.txt"_s),
                                                                  WorkspaceFileItem::onDisk(u"logo.png"_s)});
    EXPECT_EQ(read.files,
              (QList<WorkspaceFileItem>{{u"a.ts"_s, u"held"_s}, {u"big.json"_s, QString::fromLatin1(big)}}));
    EXPECT_EQ(read.leftOut,
              (QList<LeftOutFile>{{u"linked.txt"_s, Reason::Unreadable}, {u"logo.png"_s, Reason::NotText}}));
    // The note follows the order of the list and gives the reason after each path.
    EXPECT_EQ(leftOutNote(read.leftOut), u"left out: linked.txt (unreadable), logo.png (not text)"_s);
}

} // namespace
