/*
 * Pins down the rules that decide which path texts may name a project file, which entries of a
 * file list merely stand for folders, and which trees of a working copy are to be left alone. The
 * path and list checks work on values alone, with no folder behind them. The check of preserved
 * trees first puts marker files into a working copy on disk, because some of its answers depend on
 * what lies beside a folder. Several tests pair an accepted value with its nearest refused
 * neighbour, so a change to a rule should move both.
 */
#include "FilesTestSupport.h"

#include "workspace/files/ProjectPath.h"
#include "workspace/files/WorkingCopyWalk.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

// One row of the table below. Both texts are read up to their terminating NUL, so a row can hold
// non-ASCII letters but no embedded NUL.
struct SanitizeCase {
    const char16_t *input;
    const char16_t *expected; // "" = refused
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SanitizeCase. Without it a failing row would be shown as the raw bytes of two pointers.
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
    // QString's equality treats a null and an empty string as equal, so a refused row passes
    // whichever of the two sanitize returns.
    EXPECT_EQ(ProjectPath::sanitize(QString::fromUtf16(c.input)), QString::fromUtf16(c.expected))
        << "input: " << QString::fromUtf16(c.input).toStdString();
}

// Rows get their test names from their position, so one inserted in the middle renumbers those
// after it. Cleaning comes before judging: "./~/x" is refused because "~/x" remains once "./" is
// gone, and ".//x" because "/x" remains.
INSTANTIATE_TEST_SUITE_P(
    Table, SanitizePath,
    ::testing::Values(
        // Harmless forms are cleaned.
        SanitizeCase{u"lib/main.dart", u"lib/main.dart"}, SanitizeCase{u"  ./src/app.ts \n", u"src/app.ts"},
        SanitizeCase{u"././a", u"a"}, SanitizeCase{u"a/b/", u"a/b"}, SanitizeCase{u"lib/main.dart//", u"lib/main.dart"},
        SanitizeCase{u".gitignore", u".gitignore"},
        SanitizeCase{u".github/workflows/ci.yaml", u".github/workflows/ci.yaml"},
        SanitizeCase{u".gitkeep", u".gitkeep"}, SanitizeCase{u"src/.git-blame-ignore", u"src/.git-blame-ignore"},
        SanitizeCase{u"Lib/Ünïcode.dart", u"Lib/Ünïcode.dart"},
        // Dot segments are refused; dots inside a name are not.
        SanitizeCase{u"../x", u""}, SanitizeCase{u"a/../b", u""}, SanitizeCase{u"a/../../b", u""},
        SanitizeCase{u"..", u""}, SanitizeCase{u"a/..", u""}, SanitizeCase{u"./..", u""}, SanitizeCase{u"lib/.", u""},
        SanitizeCase{u"a/./b", u""}, SanitizeCase{u".", u""},
        SanitizeCase{u"app/[...slug]/page.tsx", u"app/[...slug]/page.tsx"},
        SanitizeCase{u"app/[[...slug]]/page.tsx", u"app/[[...slug]]/page.tsx"},
        SanitizeCase{u"src/a..b.ts", u"src/a..b.ts"}, SanitizeCase{u"file..txt", u"file..txt"},
        SanitizeCase{u"...", u"..."}, SanitizeCase{u"..env", u"..env"}, SanitizeCase{u"notes/v1..", u"notes/v1.."},
        // Empty paths and empty segments.
        SanitizeCase{u"", u""}, SanitizeCase{u"   ", u""}, SanitizeCase{u"./", u""}, SanitizeCase{u"a//b", u""},
        SanitizeCase{u".//x", u""},
        // Absolute paths, backslashes and NUL.
        SanitizeCase{u"/", u""}, SanitizeCase{u"//", u""}, SanitizeCase{u"/etc/passwd", u""},
        SanitizeCase{u"/./x", u""}, SanitizeCase{u"lib\\main.dart", u""}, SanitizeCase{u"..\\..\\x", u""},
        // The repository and the checkout record are not the project's files.
        SanitizeCase{u".git/hooks/pre-commit", u""}, SanitizeCase{u".GIT/config", u""},
        SanitizeCase{u"./.git/config", u""}, SanitizeCase{u".git", u""}, SanitizeCase{u".qel/checkout.json", u""},
        SanitizeCase{u".Qel", u""}, SanitizeCase{u".QEL/x", u""}, SanitizeCase{u"a\\b", u""},
        // Nor a nested repository's, whose hooks run at its next checkout.
        SanitizeCase{u"src/.git/notes", u""}, SanitizeCase{u"vendor/lib/.git/hooks/post-checkout", u""},
        SanitizeCase{u"a/.GIT", u""}, SanitizeCase{u"sub/.qel/x.json", u"sub/.qel/x.json"},
        // A home folder, which a shell or a tool would expand.
        SanitizeCase{u"~/x", u""}, SanitizeCase{u"~", u""}, SanitizeCase{u"~root/.ssh/keys", u""},
        SanitizeCase{u"./~/x", u""}, SanitizeCase{u"docs/~draft.md", u"docs/~draft.md"}));

TEST(ProjectPath, PathsOverTheLengthOrDepthBoundAreRefused)
{
    // Each "a/" adds one segment and "b.ts" is the last, which makes exactly maxSegments. The next
    // check puts one more in front and goes over the bound.
    const QString deepest = u"a/"_s.repeated(ProjectPath::maxSegments - 1) + u"b.ts"_s;
    EXPECT_EQ(ProjectPath::sanitize(deepest), deepest);
    EXPECT_EQ(ProjectPath::sanitize(u"a/"_s + deepest), QString());
    // The three characters of ".ts" fill the text up to exactly maxPathBytes, as ASCII takes one
    // byte per character. One more "n" is then refused.
    const QString longest = QString(ProjectPath::maxPathBytes - 3, u'n') + u".ts"_s;
    EXPECT_EQ(ProjectPath::sanitize(longest), longest);
    EXPECT_EQ(ProjectPath::sanitize(u"n"_s + longest), QString());
    // Counted in UTF-8: two bytes each.
    EXPECT_EQ(ProjectPath::sanitize(QString(ProjectPath::maxPathBytes / 2 + 1, QChar(0x00E9))), QString());
    // An extreme input, 60001 segments in 120001 characters, has to be refused like one that is
    // just over the bound.
    EXPECT_EQ(ProjectPath::sanitize(u"x/"_s.repeated(60000) + u"y"_s), QString());
}

TEST(ProjectPath, SanitizeKeepsANulInTheMiddleFromPassing)
{
    // The table's literal stops at the NUL; build the text with it explicitly.
    const QString withNul = u"lib/a"_s + QChar(u'\0') + u"b.dart"_s;
    // The whole text must be refused, not cut: a C function given this path would stop at the NUL
    // and see "lib/a".
    EXPECT_EQ(ProjectPath::sanitize(withNul), QString());
}

TEST(ProjectPath, ProjectIdIsAFolderNameOnlyWhenItIsOneSafeSegment)
{
    // An id may start with a letter or a digit, while dot, underscore and hyphen are accepted only
    // further in. The last value is 128 characters long, the longest accepted here.
    for (const QString &good : {u"p1"_s, u"0a"_s, u"A1._-x"_s, QString(u"a"_s + QString(127, u'b'))})
        EXPECT_TRUE(ProjectPath::isSafeProjectId(good)) << good.toStdString();
    // The last value has 129 characters, one too many. "a\n" is worth keeping because a regular
    // expression ending in "$" can match before a final newline.
    for (const QString &bad : {QString(), u"."_s, u".."_s, u".hidden"_s, u"-a"_s, u"_a"_s, u"a/b"_s, u"a b"_s,
                               u"a\\b"_s, u"a\n"_s, u"ü"_s, QString(u"a"_s + QString(128, u'b'))})
        EXPECT_FALSE(ProjectPath::isSafeProjectId(bad)) << bad.toStdString();
}

TEST(ProjectPath, DirectoryMarkerRules)
{
    // The third argument holds the paths of the whole list. Left empty, it makes the answers below
    // depend on path and text alone.
    const QSet<QString> none;
    // A folder's name alone makes no marker: a file named "lib" or "test" with a text is a file.
    EXPECT_FALSE(ProjectPath::isDirectoryMarker(u"lib"_s, u"void main() {}"_s, none));
    EXPECT_FALSE(ProjectPath::isDirectoryMarker(u"test"_s, u"a test"_s, none));
    EXPECT_TRUE(ProjectPath::isDirectoryMarker(u"lib"_s, QString(), none));
    EXPECT_TRUE(ProjectPath::isDirectoryMarker(u"app/lib"_s, u" \n"_s, none)); // no extension, blank
    EXPECT_FALSE(ProjectPath::isDirectoryMarker(u"app/lib"_s, u"text"_s, none));
    EXPECT_TRUE(ProjectPath::isDirectoryMarker(u"README"_s, QString(), none));
    EXPECT_FALSE(ProjectPath::isDirectoryMarker(u"README"_s, u"# Title"_s, none));
    // An empty file can be real: a leading-dot name or a short extension in either case keeps it
    // from being a marker.
    EXPECT_FALSE(ProjectPath::isDirectoryMarker(u".env"_s, QString(), none));
    EXPECT_FALSE(ProjectPath::isDirectoryMarker(u"README.MD"_s, QString(), none));
    // The nine-letter ending does not count as an extension, so with no text this is taken for a
    // folder.
    EXPECT_TRUE(ProjectPath::isDirectoryMarker(u"notes.abcdefghi"_s, QString(), none));
    EXPECT_TRUE(ProjectPath::isDirectoryMarker(u"lib/"_s, u"x"_s, none)); // a trailing slash, as given
    // Neither extension nor text helps a path that sanitize refuses.
    EXPECT_TRUE(ProjectPath::isDirectoryMarker(u"../x.dart"_s, u"x"_s, none));
    // Another path lies below "docs", so it must be a folder whatever its text says. In the next
    // check "doc" is only a prefix of "docs/a.md" and not its parent, so it stays a file.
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
    // Three of the seven entries go: "docs" has a file below it, "ios" has neither text nor
    // extension, and "../evil.ts" is refused. The others keep their paths as given, "./" and
    // trailing slash included, so the result is not a list of sanitized paths.
    const QList<WorkspaceFileItem> expected{{u"docs/a.md"_s, u"# A"_s},
                                            {u"lib/main.dart/"_s, u"x"_s},
                                            {u"./src/app.ts"_s, u"app"_s},
                                            {u"assets"_s, u"not a file"_s}};
    EXPECT_EQ(ProjectPath::stripDirectoryMarkers(files), expected);
}

TEST(ProjectPath, ProtectedAndSourceLikePaths)
{
    // Case is ignored, as "LIB/Foo.kt" shows, but the bare folder name "lib" is not protected.
    for (const QString &path : {u"LIB/Foo.kt"_s, u"Pubspec.yaml"_s, u"web/index.html"_s, u"mobile/x.json"_s})
        EXPECT_TRUE(ProjectPath::isProtectedFrameworkPath(path)) << path.toStdString();
    for (const QString &path : {u"lib"_s, u"test/widget_test.dart"_s, u"src/old.ts"_s})
        EXPECT_FALSE(ProjectPath::isProtectedFrameworkPath(path)) << path.toStdString();

    // Some names count without an extension, also inside a folder or with a suffix, as in
    // "dockerfile.dev". "README" counts only through its ".md".
    for (const QString &path : {u"Dockerfile"_s, u"dockerfile.dev"_s, u"Makefile"_s, u"ios/Podfile"_s, u"README.md"_s,
                                u"a/.env.local"_s, u"Cargo.TOML"_s})
        EXPECT_TRUE(ProjectPath::isSourceLike(path)) << path.toStdString();
    for (const QString &path : {u"README"_s, u"LICENSE"_s, u"logo.png"_s, u"main.o"_s})
        EXPECT_FALSE(ProjectPath::isSourceLike(path)) << path.toStdString();
}

TEST(PreservedTrees, DependencyAndBuildFoldersWhereToolchainsPutThem)
{
    // These three files are what turn the "build" folders beside them into output. They are put in
    // place before PreservedTrees is made for the root.
    qel::test::WorkingCopyDirs dirs;
    qel::test::putFile(dirs.root, u"mobile/pubspec.yaml"_s);
    qel::test::putFile(dirs.root, u"apps/web/package.json"_s);
    qel::test::putFile(dirs.root, u"android/app/build.gradle.kts"_s);
    const PreservedTrees preserved(dirs.root);
    for (const QString &path :
         {u"node_modules/x/index.js"_s, u"apps/web/node_modules"_s, u"a/b/node_modules/c.js"_s, u".git/HEAD"_s,
          u"vendor/.git/config"_s, u".qel/checkout.json"_s, u"android/.gradle/x"_s, u"mobile/build"_s,
          u"mobile/Build/x.json"_s, u"mobile/.dart_tool/x.json"_s, u"apps/web/build/x.js"_s, u"apps/web/.next/s.js"_s,
          u"android/app/build/a.json"_s, u"ios/Podfile.lock"_s, u"ios/Pods/A/a.swift"_s, u"mobile/macos/Pods/x"_s})
        EXPECT_TRUE(preserved.contains(path)) << path.toStdString();
    // Near misses: "build" at the root and in "apps" has no such file beside it, "src/.next" has
    // no package.json, and ".qel" counts only at the root. "ios/Podfile" is the project's own,
    // unlike its lock file.
    for (const QString &path :
         {u"ios/Podfile"_s, u"build/y.json"_s, u"mobile/lib/build/x.dart"_s, u"apps/build/x.js"_s, u"src/builder.ts"_s,
          u"lib/pods/a.dart"_s, u"Pods/a.ts"_s, u"src/.next/x.ts"_s, u"sub/.qel/x.json"_s, u"podsy/a.ts"_s})
        EXPECT_FALSE(preserved.contains(path)) << path.toStdString();

    // Without a folder to look in, the rules that need no look-up still hold.
    const PreservedTrees nameOnly{QString()};
    EXPECT_TRUE(nameOnly.contains(u"a/node_modules/b.js"_s));
    // "build" could be a project's own folder, so its name alone is not enough, whereas
    // "node_modules" is.
    EXPECT_FALSE(nameOnly.contains(u"mobile/build/x.json"_s));
}

// Unlike stripDirectoryMarkers, this takes a missing text as an empty file, so "ios", "LICENSE"
// and the blank "Procfile" stay. Only "docs", which has a file below it, and the refused
// "../evil.ts" go, leaving six of eight.
TEST(ProjectPath, StrippingFolderEntriesKeepsEveryFileOfADiskList)
{
    const QList<WorkspaceFileItem> files{{u"docs"_s, u"text"_s},  {u"docs/a.md"_s, u"# A"_s}, {u"LICENSE"_s, QString()},
                                         {u"ios"_s, QString()},   {u"../evil.ts"_s, u"x"_s},  {u".env"_s, QString()},
                                         {u"Procfile"_s, u" "_s}, {u"src/x.ts"_s, u"x"_s}};
    const QList<WorkspaceFileItem> expected{{u"docs/a.md"_s, u"# A"_s}, {u"LICENSE"_s, QString()},
                                            {u"ios"_s, QString()},      {u".env"_s, QString()},
                                            {u"Procfile"_s, u" "_s},    {u"src/x.ts"_s, u"x"_s}};
    EXPECT_EQ(ProjectPath::stripFolderEntries(files), expected);
}

} // namespace
