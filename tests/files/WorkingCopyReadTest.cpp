#include "FilesTestSupport.h"

#include "workspace/files/WorkingCopy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

using Reason = PassedOverFile::Reason;

QStringList paths(const SourceRead &read)
{
    QStringList result;
    for (const WorkspaceFileItem &file : read.files)
        result.append(file.path());
    return result;
}

TEST(ProjectRoots, FlutterRootFromTheCandidatesInOrder)
{
    WorkingCopyDirs dirs;
    const WorkingCopy copy(dirs.root);
    putFile(dirs.root, u"flutter/pubspec.yaml"_s);
    EXPECT_EQ(copy.flutterProjectRoot(), dirs.root + u"/flutter"_s);
    putFile(dirs.root, u"mobile/pubspec.yaml"_s);
    EXPECT_EQ(copy.flutterProjectRoot(), dirs.root + u"/mobile"_s);
    putFile(dirs.root, u"pubspec.yaml"_s);
    EXPECT_EQ(copy.flutterProjectRoot(), dirs.root);
}

TEST(ProjectRoots, FlutterRootByADeepSearchThatSkipsBuildOutputsAndLinks)
{
    WorkingCopyDirs dirs;
    const WorkingCopy copy(dirs.root);
    putFile(dirs.root, u"build/pubspec.yaml"_s);
    putFile(dirs.root, u"android/app/build/pubspec.yaml"_s);
    putFile(dirs.root, u"packages/x/build/pubspec.yaml"_s);
    putFile(dirs.root, u"packages/x/.dart_tool/pubspec.yaml"_s);
    putFile(dirs.outside, u"pubspec.yaml"_s);
    putLink(dirs.outside, dirs.root, u"linked"_s);
    EXPECT_EQ(copy.flutterProjectRoot(), std::nullopt);

    putFile(dirs.root, u"packages/app_core/pubspec.yaml"_s);
    EXPECT_EQ(copy.flutterProjectRoot(), dirs.root + u"/packages/app_core"_s);
}

TEST(ProjectRoots, AFolderNamedBuildAboveTheWorkingCopyDoesNotHideTheProject)
{
    QTemporaryDir base;
    const QString root = base.path() + u"/build/copy"_s;
    putFile(root, u"packages/app_core/pubspec.yaml"_s);
    EXPECT_EQ(WorkingCopy(root).flutterProjectRoot(), root + u"/packages/app_core"_s);
}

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
    for (int i = 0; i < 900; ++i)
        putFile(dependencies.root, u"node_modules/f%1"_s.arg(i));
    putFile(dependencies.root, u"packages/app/pubspec.yaml"_s);
    EXPECT_EQ(WorkingCopy(dependencies.root).flutterProjectRoot(), dependencies.root + u"/packages/app"_s);
}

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
    const WorkingCopy missing(dirs.root + u"/absent"_s);
    EXPECT_FALSE(missing.hasSourceFilesOnDisk());
    EXPECT_EQ(missing.nodeProjectRoot(), std::nullopt);
    EXPECT_TRUE(missing.readAllSourceFiles().files.isEmpty());

    const WorkingCopy copy(dirs.root);
    putFile(dirs.root, u"README.md"_s);
    EXPECT_FALSE(copy.hasSourceFilesOnDisk());
    putFolder(dirs.root, u"lib"_s);
    EXPECT_TRUE(copy.hasSourceFilesOnDisk());
}

TEST(SourceRead, ReadsVisibleSourceFilesSortedByPath)
{
    WorkingCopyDirs dirs;
    putFile(dirs.root, u"lib/main.dart"_s, "void main() {}");
    putFile(dirs.root, u"README.md"_s, "# Readme");
    putFile(dirs.root, u"Dockerfile"_s, "FROM x");
    putFile(dirs.root, u"a.b/x.md"_s);
    putFile(dirs.root, u"a/x.md"_s);
    putFile(dirs.root, u"logo.png"_s, "\x89PNG");
    putFile(dirs.root, u"LICENSE"_s);
    putFile(dirs.root, u".env"_s, "SECRET=1");
    putFile(dirs.root, u".gitignore"_s);
    putFile(dirs.root, u".qel/checkout.json"_s);
    putFile(dirs.root, u"src/.hidden/x.ts"_s);
    putFolder(dirs.root, u"empty.json"_s);

    const SourceRead read = WorkingCopy(dirs.root).readAllSourceFiles();
    EXPECT_EQ(paths(read),
              (QStringList{u"Dockerfile"_s, u"README.md"_s, u"a.b/x.md"_s, u"a/x.md"_s, u"lib/main.dart"_s}));
    EXPECT_EQ(read.files.at(4).content(), u"void main() {}"_s);
    EXPECT_TRUE(read.isComplete());
}

TEST(SourceRead, PassesOverWhatItCannotHoldWholeAndSaysSo)
{
    WorkingCopyDirs dirs;
    // At both limits at once: 500000 bytes holding 400000 characters.
    const QByteArray atLimits = QByteArray(300000, 'a') + QString(100000, QChar(0x00E9)).toUtf8();
    ASSERT_EQ(atLimits.size(), WorkingCopy::maxFileBytes);
    putFile(dirs.root, u"exact.json"_s, atLimits);
    putFile(dirs.root, u"large.json"_s, atLimits + 'a');
    putFile(dirs.root, u"long.md"_s, QByteArray(WorkingCopy::maxTextCharacters + 1, 'a'));
    putFile(dirs.root, u"binary.json"_s, QByteArray("{\"a\":\"\xff\xfe\"}"));
    putFile(dirs.root, u"bom.json"_s, QByteArray("\xEF\xBB\xBF{}"));
    // A pipe would block a reader that opened it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dirs.root + u"/pipe.json"_s).constData(), 0600), 0);

    const SourceRead read = WorkingCopy(dirs.root).readAllSourceFiles();
    EXPECT_EQ(paths(read), (QStringList{u"bom.json"_s, u"exact.json"_s}));
    EXPECT_EQ(read.files.at(0).content(), u"\uFEFF{}"_s);
    EXPECT_FALSE(read.stoppedAtLimit);
    EXPECT_FALSE(read.isComplete());
    const QList<PassedOverFile> expected{
        {u"binary.json"_s, Reason::NotUtf8}, {u"large.json"_s, Reason::TooLarge}, {u"long.md"_s, Reason::TooLong}};
    EXPECT_EQ(read.passedOver, expected);
    EXPECT_EQ(WorkingCopy::readSourceText(dirs.root + u"/pipe.json"_s).error(), Reason::Unreadable);
}

TEST(SourceRead, StopsAtItsLimitAndSaysSo)
{
    WorkingCopyDirs dirs;
    for (int i = 0; i < 450; ++i)
        putFile(dirs.root, u"src/f%1.ts"_s.arg(i, 3, 10, QLatin1Char('0')));
    const SourceRead read = WorkingCopy(dirs.root).readAllSourceFiles();
    EXPECT_EQ(read.files.size(), 400);
    EXPECT_TRUE(read.stoppedAtLimit);
    EXPECT_FALSE(read.isComplete());
    EXPECT_TRUE(std::is_sorted(read.files.begin(), read.files.end(),
                               [](const auto &a, const auto &b) { return pathPrecedes(a.path(), b.path()); }));

    WorkingCopyDirs exact;
    for (int i = 0; i < 3; ++i)
        putFile(exact.root, u"f%1.ts"_s.arg(i));
    putFile(exact.root, u"notes.txt"_s);
    EXPECT_TRUE(WorkingCopy(exact.root).readAllSourceFiles(3).isComplete());
    EXPECT_TRUE(WorkingCopy(exact.root).readAllSourceFiles(2).stoppedAtLimit);
}

TEST(SourceRead, LeavesDependencyAndBuildFoldersUnreadAtAnyDepth)
{
    WorkingCopyDirs dirs;
    putFile(dirs.root, u"mobile/pubspec.yaml"_s, "name: app");
    putFile(dirs.root, u"mobile/build/generated.json"_s);
    putFile(dirs.root, u"mobile/ios/Pods/Target/a.swift"_s);
    putFile(dirs.root, u"mobile/lib/build/keep.dart"_s);
    putFile(dirs.root, u"apps/web/package.json"_s, "{}");
    putFile(dirs.root, u"apps/web/node_modules/pkg/index.js"_s);
    putFile(dirs.root, u"apps/web/build/out.js"_s);
    putFile(dirs.root, u"apps/web/.next/server.js"_s);
    putFile(dirs.root, u"build/app.json"_s);

    const SourceRead read = WorkingCopy(dirs.root).readAllSourceFiles();
    EXPECT_EQ(paths(read),
              (QStringList{u"apps/web/package.json"_s, u"mobile/lib/build/keep.dart"_s, u"mobile/pubspec.yaml"_s}));
    EXPECT_TRUE(read.isComplete());
}

TEST(SourceRead, NeverFollowsSymlinks)
{
    WorkingCopyDirs dirs;
    putFile(dirs.outside, u"secret.json"_s, "{\"token\":1}");
    putFile(dirs.outside, u"lib/stolen.dart"_s);
    putLink(dirs.outside, dirs.root, u"shared"_s);
    putLink(dirs.outside + u"/secret.json"_s, dirs.root, u"config.json"_s);
    putLink(dirs.outside + u"/secret.json"_s, dirs.root, u"picture.png"_s);
    putFile(dirs.root, u"main.ts"_s);

    const SourceRead read = WorkingCopy(dirs.root).readAllSourceFiles();
    EXPECT_EQ(paths(read), QStringList{u"main.ts"_s});
    const QList<PassedOverFile> expected{{u"config.json"_s, Reason::SymLink}, {u"shared"_s, Reason::SymLink}};
    EXPECT_EQ(read.passedOver, expected);
}

} // namespace
