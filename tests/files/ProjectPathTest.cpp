#include "FilesTestSupport.h"

#include "workspace/files/ProjectPath.h"
#include "workspace/files/WorkingCopyWalk.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

struct SanitizeCase {
    const char16_t *input;
    const char16_t *expected; // "" = refused
};

void PrintTo(const SanitizeCase &c, std::ostream *out)
{
    *out << '"' << QString::fromUtf16(c.input).toStdString() << "\" -> \""
         << QString::fromUtf16(c.expected).toStdString() << '"';
}

class SanitizePath : public ::testing::TestWithParam<SanitizeCase>
{
};

TEST_P(SanitizePath, CleansHarmlessFormsAndRefusesTheRest)
{
    const SanitizeCase &c = GetParam();
    EXPECT_EQ(ProjectPath::sanitize(QString::fromUtf16(c.input)), QString::fromUtf16(c.expected))
        << "input: " << QString::fromUtf16(c.input).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, SanitizePath,
    ::testing::Values(
        // Harmless forms are cleaned.
        SanitizeCase{u"lib/main.dart", u"lib/main.dart"}, SanitizeCase{u"  ./src/app.ts \n", u"src/app.ts"},
        SanitizeCase{u"././a", u"a"}, SanitizeCase{u"a/b/", u"a/b"}, SanitizeCase{u"lib/main.dart//", u"lib/main.dart"},
        SanitizeCase{u".gitignore", u".gitignore"},
        SanitizeCase{u".github/workflows/ci.yaml", u".github/workflows/ci.yaml"},
        SanitizeCase{u"src/.git/notes", u"src/.git/notes"}, SanitizeCase{u"Lib/Ünïcode.dart", u"Lib/Ünïcode.dart"},
        // Dot segments and any "..".
        SanitizeCase{u"../x", u""}, SanitizeCase{u"a/../b", u""}, SanitizeCase{u"a/../../b", u""},
        SanitizeCase{u"file..txt", u""}, SanitizeCase{u"...", u""}, SanitizeCase{u"lib/.", u""},
        SanitizeCase{u"a/./b", u""}, SanitizeCase{u".", u""},
        // Empty paths and empty segments.
        SanitizeCase{u"", u""}, SanitizeCase{u"   ", u""}, SanitizeCase{u"./", u""}, SanitizeCase{u"a//b", u""},
        SanitizeCase{u".//x", u""},
        // Absolute paths, backslashes and NUL.
        SanitizeCase{u"/", u""}, SanitizeCase{u"//", u""}, SanitizeCase{u"/etc/passwd", u""},
        SanitizeCase{u"/./x", u""}, SanitizeCase{u"lib\\main.dart", u""}, SanitizeCase{u"..\\..\\x", u""},
        // The repository and the checkout record are not the project's files.
        SanitizeCase{u".git/hooks/pre-commit", u""}, SanitizeCase{u".GIT/config", u""},
        SanitizeCase{u"./.git/config", u""}, SanitizeCase{u".git", u""}, SanitizeCase{u".qel/checkout.json", u""},
        SanitizeCase{u".Qel", u""}));

TEST(ProjectPath, SanitizeKeepsANulInTheMiddleFromPassing)
{
    // The table's literal stops at the NUL; build the text with it explicitly.
    const QString withNul = u"lib/a"_s + QChar(u'\0') + u"b.dart"_s;
    EXPECT_EQ(ProjectPath::sanitize(withNul), QString());
}

TEST(ProjectPath, ProjectIdIsAFolderNameOnlyWhenItIsOneSafeSegment)
{
    for (const QString &good : {u"p1"_s, u"0a"_s, u"A1._-x"_s, QString(u"a"_s + QString(127, u'b'))})
        EXPECT_TRUE(ProjectPath::isSafeProjectId(good)) << good.toStdString();
    for (const QString &bad : {QString(), u"."_s, u".."_s, u".hidden"_s, u"-a"_s, u"_a"_s, u"a/b"_s, u"a b"_s,
                               u"a\\b"_s, u"a\n"_s, u"ü"_s, QString(u"a"_s + QString(128, u'b'))})
        EXPECT_FALSE(ProjectPath::isSafeProjectId(bad)) << bad.toStdString();
}

TEST(ProjectPath, DirectoryMarkerRules)
{
    const QSet<QString> none;
    EXPECT_TRUE(ProjectPath::isDirectoryMarker(u"lib"_s, u"void main() {}"_s, none)); // a framework folder name
    EXPECT_TRUE(ProjectPath::isDirectoryMarker(u"app/lib"_s, u" \n"_s, none));        // no extension, blank
    EXPECT_FALSE(ProjectPath::isDirectoryMarker(u"app/lib"_s, u"text"_s, none));
    EXPECT_TRUE(ProjectPath::isDirectoryMarker(u"README"_s, QString(), none));
    EXPECT_FALSE(ProjectPath::isDirectoryMarker(u"README"_s, u"# Title"_s, none));
    EXPECT_FALSE(ProjectPath::isDirectoryMarker(u".env"_s, QString(), none));
    EXPECT_FALSE(ProjectPath::isDirectoryMarker(u"README.MD"_s, QString(), none));
    EXPECT_TRUE(ProjectPath::isDirectoryMarker(u"notes.abcdefghi"_s, QString(), none));
    EXPECT_TRUE(ProjectPath::isDirectoryMarker(u"lib/"_s, u"x"_s, none)); // a trailing slash, as given
    EXPECT_TRUE(ProjectPath::isDirectoryMarker(u"../x.dart"_s, u"x"_s, none));
    EXPECT_TRUE(ProjectPath::isDirectoryMarker(u"docs"_s, u"text"_s, {u"docs"_s, u"docs/a.md"_s}));
    EXPECT_FALSE(ProjectPath::isDirectoryMarker(u"doc"_s, u"text"_s, {u"doc"_s, u"docs/a.md"_s}));
}

TEST(ProjectPath, StrippingMarkersKeepsFilesUnchangedAndInOrder)
{
    const QList<WorkspaceFileItem> files{
        {u"docs"_s, u"text"_s},         {u"docs/a.md"_s, u"# A"_s}, {u"ios"_s, QString()},
        {u"lib/main.dart/"_s, u"x"_s},  {u"../evil.ts"_s, u"x"_s},  {u"./src/app.ts"_s, u"app"_s},
        {u"assets"_s, u"not a file"_s},
    };
    const QList<WorkspaceFileItem> expected{
        {u"docs/a.md"_s, u"# A"_s}, {u"lib/main.dart/"_s, u"x"_s}, {u"./src/app.ts"_s, u"app"_s}};
    EXPECT_EQ(ProjectPath::stripDirectoryMarkers(files), expected);
}

TEST(ProjectPath, ProtectedAndSourceLikePaths)
{
    for (const QString &path : {u"LIB/Foo.kt"_s, u"Pubspec.yaml"_s, u"web/index.html"_s, u"mobile/x.json"_s})
        EXPECT_TRUE(ProjectPath::isProtectedFrameworkPath(path)) << path.toStdString();
    for (const QString &path : {u"lib"_s, u"test/widget_test.dart"_s, u"src/old.ts"_s})
        EXPECT_FALSE(ProjectPath::isProtectedFrameworkPath(path)) << path.toStdString();

    for (const QString &path : {u"Dockerfile"_s, u"dockerfile.dev"_s, u"Makefile"_s, u"ios/Podfile"_s, u"README.md"_s,
                                u"a/.env.local"_s, u"Cargo.TOML"_s})
        EXPECT_TRUE(ProjectPath::isSourceLike(path)) << path.toStdString();
    for (const QString &path : {u"README"_s, u"LICENSE"_s, u"logo.png"_s, u"main.o"_s})
        EXPECT_FALSE(ProjectPath::isSourceLike(path)) << path.toStdString();
}

TEST(PreservedTrees, DependencyAndBuildFoldersAtAnyDepth)
{
    const PreservedTrees noRoots(std::nullopt, std::nullopt);
    for (const QString &path :
         {u"Build/Output.json"_s, u"node_modules/x/index.js"_s, u"ios/Podfile.lock"_s, u"android/app/build/a.json"_s,
          u"apps/web/node_modules"_s, u"apps/web/node_modules/x/i.js"_s, u"mobile/ios/Pods/A/a.swift"_s,
          u"pkg/.dart_tool/x.json"_s, u"site/.next/server.js"_s})
        EXPECT_TRUE(noRoots.contains(path)) << path.toStdString();
    for (const QString &path :
         {u"ios/Podfile"_s, u"app/build/y.json"_s, u"mobile/build/x.json"_s, u"src/builder.ts"_s, u"podsy/a.ts"_s})
        EXPECT_FALSE(noRoots.contains(path)) << path.toStdString();

    const PreservedTrees withRoots(u"mobile"_s, u"apps/web"_s);
    EXPECT_TRUE(withRoots.contains(u"mobile/build"_s));
    EXPECT_TRUE(withRoots.contains(u"mobile/Build/x.json"_s));
    EXPECT_TRUE(withRoots.contains(u"apps/web/build/x.js"_s));
    EXPECT_FALSE(withRoots.contains(u"mobile/lib/build/x.dart"_s));
    EXPECT_FALSE(withRoots.contains(u"apps/build/x.js"_s));
}

} // namespace
