/*
 * Runs buildNativeSwift against fake xcodebuild and swift programs and checks which project it
 * picked, where the tool ran and what came back. A test lays out folders and files, sets a
 * scenario if it wants other than success, and build() waits for the result. The fakes note their
 * working folder and process id in files that the fixture names through the environment. Two
 * tables cover the search order and the exits before any tool starts; single tests cover failures,
 * long or cut-off output and a stop. The last test calls the error parser alone.
 */
#include "workspace/runners/LocalXcodeRunner.h"

#include "IosProjectFixture.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace qel::LocalXcodeRunner;
using namespace Qt::StringLiterals;

namespace {

// A prefix: the project folder is added by the tests that compare the first log line.
const QString kHeaderLine = u"[qel] Native Swift / Xcode build · "_s;
const QString kNoXcodebuild =
    u"xcodebuild not found — install Xcode from the Mac App Store, then open it once to accept the license."_s;
const QString kNothingToBuild = u"No .xcworkspace / .xcodeproj / Package.swift found for Xcode build."_s;
// Starts with a blank because it is joined to the scheme's name. The logged command line is
// shorter than the real one: it leaves out the configuration and the signing switch.
const QString kXcodeArgs = u" -sdk iphonesimulator -configuration Debug CODE_SIGNING_ALLOWED=NO build"_s;

class NativeBuild : public IosProjectTest
{
protected:
    Result build() { return awaitTask(buildNativeSwift(root(), collect()), kRepairBound); }
    // Entries ending in "/" are folders, the others files.
    void lay(const QStringList &entries) const
    {
        // An .xcodeproj or .xcworkspace is a folder on disk, so a layout must give it the "/". The
        // files' content does not matter to the search.
        for (const QString &entry : entries) {
            if (entry.endsWith(u'/'))
                makeFolder(entry);
            else
                write(entry, "x");
        }
    }
    // One line per started tool, so a list of one entry also says that a single tool ran.
    QStringList folders() const { return fileLines(m_cwdLog); }
    bool nothingLeftRunning() const { return noProcessAliveIn(m_pidFile); }

private:
    // The two paths must stay declared above the ScopedEnv members: members are initialised in the
    // order of declaration, and the variables take their values from these paths.
    const QString m_cwdLog = outside(u"cwd"_s);
    const QString m_pidFile = outside(u"pids"_s);
    const ScopedEnv m_cwdEnv{"QEL_FAKE_CWD_LOG", m_cwdLog.toUtf8()};
    const ScopedEnv m_pidEnv{"QEL_FAKE_PID_FILE", m_pidFile.toUtf8()};
};

// An empty folder stands for the project folder itself.
struct SearchCase {
    const char *name;
    QStringList layout;
    QString call;   // the tool call, "@" standing for the project folder
    QString folder; // where it ran, below the project folder
    QString echo;   // the command line logged for it
};

class NativeSearch : public NativeBuild, public ::testing::WithParamInterface<SearchCase>
{
};

TEST_P(NativeSearch, BuildsTheFirstItemInSearchOrder)
{
    const SearchCase &c = GetParam();
    lay(c.layout);
    const Result result = build();
    EXPECT_TRUE(result.ok) << result.logs.join(u'\n').toStdString();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.createdPaths.isEmpty());
    // QString::replace changes the string in place, and the parameter is const, so it works on a
    // copy.
    QString call = c.call;
    EXPECT_EQ(toolCalls(), QStringList{call.replace(u'@', root())});
    // The tool must run in the folder that holds the item found, not in the project folder, when
    // the two differ.
    EXPECT_EQ(folders(), QStringList{c.folder.isEmpty() ? root() : path(c.folder)});
    EXPECT_TRUE(result.logs.contains(c.echo)) << result.logs.join(u'\n').toStdString();
    EXPECT_EQ(result.logs.first(), kHeaderLine + root());
}

// Kind goes before depth: a workspace in a subfolder beats a project in the root, and a project in
// a subfolder beats a root Package.swift. An .xcodeproj is itself searched as a subfolder, so the
// workspace inside App.xcodeproj wins and its scheme is "project". The scheme is the name without
// its last extension: My.App.xcodeproj gives My.App. A hidden project in the root counts, but a
// hidden subfolder is not entered.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeSearch,
    ::testing::Values(
        SearchCase{"WorkspaceBeforeProject",
                   {u"App.xcodeproj/"_s, u"App.xcworkspace/"_s},
                   u"xcodebuild -workspace @/App.xcworkspace -scheme App"_s + kXcodeArgs,
                   {},
                   u"[qel] $ xcodebuild -workspace App.xcworkspace -scheme App -sdk iphonesimulator build"_s},
        SearchCase{"WorkspaceInASubfolderBeforeProjectInTheRoot",
                   {u"App.xcodeproj/"_s, u"mac/Tool.xcworkspace/"_s},
                   u"xcodebuild -workspace @/mac/Tool.xcworkspace -scheme Tool"_s + kXcodeArgs,
                   u"mac"_s,
                   u"[qel] $ xcodebuild -workspace Tool.xcworkspace -scheme Tool -sdk iphonesimulator build"_s},
        SearchCase{"ProjectInASubfolderBeforePackageInTheRoot",
                   {u"Package.swift"_s, u"mac/Tool.xcodeproj/"_s},
                   u"xcodebuild -project @/mac/Tool.xcodeproj -scheme Tool"_s + kXcodeArgs,
                   u"mac"_s,
                   u"[qel] $ xcodebuild -project Tool.xcodeproj -scheme Tool -sdk iphonesimulator build"_s},
        SearchCase{"ProjectPackageIsASearchedFolder",
                   {u"App.xcodeproj/project.xcworkspace/"_s},
                   u"xcodebuild -workspace @/App.xcodeproj/project.xcworkspace -scheme project"_s + kXcodeArgs,
                   u"App.xcodeproj"_s,
                   u"[qel] $ xcodebuild -workspace project.xcworkspace -scheme project -sdk iphonesimulator build"_s},
        SearchCase{"OnlyTheLastExtensionLeavesTheScheme",
                   {u"My.App.xcodeproj/"_s},
                   u"xcodebuild -project @/My.App.xcodeproj -scheme My.App"_s + kXcodeArgs,
                   {},
                   u"[qel] $ xcodebuild -project My.App.xcodeproj -scheme My.App -sdk iphonesimulator build"_s},
        SearchCase{"HiddenEntryOfASearchedFolderCounts",
                   {u".App.xcodeproj/"_s},
                   u"xcodebuild -project @/.App.xcodeproj -scheme .App"_s + kXcodeArgs,
                   {},
                   u"[qel] $ xcodebuild -project .App.xcodeproj -scheme .App -sdk iphonesimulator build"_s},
        SearchCase{"HiddenSubfolderIsNotSearched",
                   {u".build/App.xcodeproj/"_s, u"Package.swift"_s},
                   u"swift build"_s,
                   {},
                   u"[qel] $ swift build"_s},
        SearchCase{"CapitalExtensionDoesNotMatch",
                   {u"App.XCODEPROJ/"_s, u"Package.swift"_s},
                   u"swift build"_s,
                   {},
                   u"[qel] $ swift build"_s},
        SearchCase{
            "PackageInASubfolder", {u"pkg/Package.swift"_s}, u"swift build"_s, u"pkg"_s, u"[qel] $ swift build"_s}),
    CaseName());

struct EarlyExitCase {
    const char *name;
    QStringList layout;
    bool xcodebuild;
    qint32 code;
    QString message;
};

class NativeEarlyExit : public NativeBuild, public ::testing::WithParamInterface<EarlyExitCase>
{
};

TEST_P(NativeEarlyExit, EndsWithTheMessageAndStartsNothing)
{
    lay(GetParam().layout);
    // Points the tool search at a folder that this test does not fill, so xcodebuild is not found.
    if (!GetParam().xcodebuild)
        ToolPaths::Testing::setFakeFolder(outside(u"no-tools"_s));

    const Result result = build();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.exitCode, GetParam().code);
    // The log holds these two lines and no more; the error below is the same message without the
    // "[qel] " mark.
    EXPECT_EQ(result.logs, (QStringList{kHeaderLine + root(), u"[qel] "_s + GetParam().message}));
    EXPECT_EQ(result.errors, QStringList{GetParam().message});
    // The caller's collector must have seen the same lines that the result carries, also when the
    // build ends early.
    EXPECT_EQ(lines(), result.logs);
    EXPECT_TRUE(toolCalls().isEmpty());
}

// The first case shows that xcodebuild is demanded before the search, even where swift build would
// have been used. It gives 127, the shell's status for a command not found. The last case marks
// the depth of the search: the root and its direct subfolders, so a/b is not reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeEarlyExit,
    ::testing::Values(EarlyExitCase{"NoXcodebuildEvenForAPackage", {u"Package.swift"_s}, false, 127, kNoXcodebuild},
                      EarlyExitCase{"EmptyFolder", {}, true, 1, kNothingToBuild},
                      EarlyExitCase{"WorkspaceTwoFoldersDown", {u"a/b/App.xcworkspace/"_s}, true, 1, kNothingToBuild}),
    CaseName());

TEST_F(NativeBuild, FailedBuildKeepsItsStatusAndErrorLines)
{
    lay({u"App.xcodeproj/"_s});
    // The number after "fail:" is the fake's exit status, which must come back unchanged as
    // exitCode.
    const ScopedEnv xcodebuild("QEL_FAKE_XCODEBUILD", "fail:65");
    const Result result = build();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.exitCode, 65);
    EXPECT_TRUE(result.errors.contains(u"/tmp/App/ContentView.swift:3:8: error: no such module 'Charts'"_s));
}

TEST_F(NativeBuild, LongErrorLineIsWholeInTheLogAndCutInTheErrors)
{
    lay({u"Package.swift"_s});
    // The text before the x's has 35 characters, so the line is 735 long and well over the cut at
    // 600. Native builds cut there, while RunLog's own errors are cut at 500.
    const QString line = u"Sources/App/main.swift:1:1: error: "_s + QString(700, u'x');
    const ScopedEnv swift("QEL_FAKE_SWIFT", u"say:1:"_s.append(line).toUtf8());
    const Result result = build();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.logs.contains(line));
    EXPECT_EQ(result.errors, QStringList{line.left(600)});
}

TEST_F(NativeBuild, OutputCutOffMidLineStillReachesTheLog)
{
    lay({u"Package.swift"_s});
    // The fake ends without a line break after this text. What is left over when the process exits
    // must still be logged, or the last error of a crashed tool would be lost.
    const ScopedEnv swift("QEL_FAKE_SWIFT", "cut:1:Sources/App/main.swift:2:1: error: expected expr");
    const Result result = build();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.logs.last(), u"Sources/App/main.swift:2:1: error: expected expr"_s);
    EXPECT_EQ(lines().last(), result.logs.last());
}

TEST_F(NativeBuild, StopEndsTheBuildAndLeavesNoProcess)
{
    lay({u"App.xcworkspace/"_s});
    const ScopedEnv xcodebuild("QEL_FAKE_XCODEBUILD", "hang");
    // Not awaited at once, so that the test can act while the build is still running.
    auto task = buildNativeSwift(root(), collect());
    // Waits for output of the fake, so the stop meets a running process and not one that is yet to
    // start.
    ASSERT_TRUE(waitUntil([this] { return logged(u"working..."_s); }, kRepairBound));
    BuildProcessKillSwitch::shared().requestCancel();
    const Result result = awaitTask(std::move(task), kRepairBound);
    EXPECT_FALSE(result.ok);
    // A stop has a status of its own, -2, which tells it from the failure of a tool.
    EXPECT_EQ(result.exitCode, -2);
    EXPECT_TRUE(result.logs.contains(u"[qel] Stopped — build cancelled by user"_s));
    // Polled and not checked once, because the process may need a moment to go after the result is
    // there.
    EXPECT_TRUE(waitUntil([this] { return nothingLeftRunning(); }, underLoad(kExitBound)));
}

// "error: a" has exactly eight characters and is dropped, so the length must be above eight. The
// compile line is no error, and the blank one is skipped.
TEST(ParseXcodeStyleErrors, KeepsRecognisedErrorsLongerThanEightCharacters)
{
    EXPECT_EQ(parseXcodeStyleErrors({u"Compiling main.swift"_s, u"error: a"_s,
                                     u"main.swift:1:1: error: cannot find 'foo' in scope"_s, u"   "_s}),
              QStringList{u"main.swift:1:1: error: cannot find 'foo' in scope"_s});
}

} // namespace
