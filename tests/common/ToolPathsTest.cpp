/*
 * Checks how command-line tools are found: at fixed locations and on the PATH, in a fake folder
 * that takes over the lookup, and by asking a login shell. The tests write small scripts into
 * temporary folders, point the lookup at them and compare the path that comes back. The fake
 * folder is static state shared by the whole test program, so the fixture resets it after each
 * test.
 */
#include "common/ToolPaths.h"
#include "common/ToolPathsTesting.h"

#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

void writeTool(const QString &path, bool executable)
{
    // ASSERT_TRUE needs a helper that returns void, and on failure it leaves only this helper, not
    // the calling test.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho tool\n");
    file.close();
    // The owner's execute bit is the only difference between the two kinds of file, so a lookup
    // that skips one has judged that bit and not a missing file.
    file.setPermissions(executable ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                   : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

class ToolPathsTest : public ::testing::Test
{
protected:
    void TearDown() override { ToolPaths::Testing::reset(); }
};

TEST_F(ToolPathsTest, TriesTheFixedPathsFirstThenThePath)
{
    QTemporaryDir bin;
    writeTool(bin.filePath(u"xcrun"_s), true);
    writeTool(bin.filePath(u"pod"_s), false);
    writeTool(bin.filePath(u"open"_s), true); // a Linux `open` (openvt, xdg-open) is another program
    // The folder goes in front of the inherited PATH, so its xcrun is met before another one
    // there. The pod check also needs a machine with no executable pod further along.
    const ScopedEnv path("PATH", bin.path().toUtf8() + ':' + qgetenv("PATH"));

    EXPECT_EQ(ToolPaths::find(Tool::Zsh), u"/bin/zsh"_s); // the Mac's path exists here too
    EXPECT_EQ(ToolPaths::find(Tool::Xcrun), bin.filePath(u"xcrun"_s));
    EXPECT_EQ(ToolPaths::find(Tool::Pod), std::nullopt);
    EXPECT_EQ(ToolPaths::find(Tool::Open), std::nullopt);
    EXPECT_EQ(ToolPaths::findInPath(u"../xcrun"_s), std::nullopt);
}

TEST_F(ToolPathsTest, FakeFolderAnswersEveryLookup)
{
    QTemporaryDir fakes;
    writeTool(fakes.filePath(u"flutter"_s), true);
    writeTool(fakes.filePath(u"npm"_s), false);
    ToolPaths::Testing::setFakeFolder(fakes.path());

    EXPECT_EQ(ToolPaths::find(Tool::Flutter), fakes.filePath(u"flutter"_s));
    EXPECT_EQ(ToolPaths::find(Tool::Npm), std::nullopt);
    // Unix machines have a real ps, so an empty answer shows that a fake folder replaces the
    // normal search and does not fall back to it.
    EXPECT_EQ(ToolPaths::find(Tool::Ps), std::nullopt);
    EXPECT_EQ(ToolPaths::findInPath(u"flutter"_s), fakes.filePath(u"flutter"_s));
    EXPECT_EQ(awaitTask(ToolPaths::locate(Tool::Flutter)), fakes.filePath(u"flutter"_s));
}

struct LoginShellCase {
    const char *name;
    QString command;
    QByteArray noise;
    bool hang;
    bool found;
};

class ToolPathsLoginShell : public ToolPathsTest, public ::testing::WithParamInterface<LoginShellCase>
{
};

TEST_P(ToolPathsLoginShell, AcceptsOnlyAnExecutablePathOnTheLastLine)
{
    QTemporaryDir profileBin;
    writeTool(profileBin.filePath(u"flutter"_s), true);
    // This path would exist only if a shell ran the "touch" in the NameIsNeverCommandText case.
    // Its absence at the end shows that the name was handled as text.
    const QString marker = profileBin.filePath(u"spliced"_s);
    ToolPaths::Testing::setFakeFolder(fakeToolsFolder());
    const ScopedEnv path("QEL_FAKE_ZSH_PATH", profileBin.path().toUtf8() + ":/usr/bin:/bin");
    const ScopedEnv noise("QEL_FAKE_ZSH_NOISE", GetParam().noise);
    const ScopedEnv hang("QEL_FAKE_ZSH_HANG", GetParam().hang ? "1" : "");

    const QString command = QString(GetParam().command).replace(u"MARKER"_s, marker);
    // The 500 ms limit is what ends the ShellThatNeverAnswers case, which must come back empty
    // instead of blocking.
    const std::optional<QString> found = awaitTask(ToolPaths::findWithLoginShell(command, 500ms));
    if (GetParam().found)
        EXPECT_EQ(found, profileBin.filePath(u"flutter"_s));
    else
        EXPECT_EQ(found, std::nullopt);
    EXPECT_FALSE(QFile::exists(marker));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ToolPathsLoginShell,
    ::testing::Values(LoginShellCase{"PathAfterProfileNoise", u"flutter"_s, "Welcome back!\n\n", false, true},
                      LoginShellCase{"NotFound", u"no-such-tool"_s, "Welcome back!", false, false},
                      LoginShellCase{"BuiltinNameIsNoPath", u"echo"_s, "", false, false},
                      LoginShellCase{"NameIsNeverCommandText", u"flutter; touch MARKER"_s, "", false, false},
                      LoginShellCase{"ShellThatNeverAnswers", u"flutter"_s, "", true, false}),
    CaseName());

} // namespace
