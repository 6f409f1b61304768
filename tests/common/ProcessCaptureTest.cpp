/*
 * Runs ProcessCapture against fake tools and awaits each task, for a long ps listing, a ps that
 * hangs or is missing, and standard error kept apart or mixed in. The fake ps is steered through
 * environment variables, which the whole test process shares, as it does the tool folder.
 */
#include "common/ProcessCapture.h"
#include "common/ToolPathsTesting.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

class ProcessCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override { ToolPaths::Testing::setFakeFolder(fakeToolsFolder()); }
    // Runs after a failed assertion too, so a variable left set, such as the one that makes ps
    // hang, cannot reach the next test.
    void TearDown() override
    {
        ToolPaths::Testing::reset();
        qunsetenv("QEL_FAKE_PS_LINES");
        qunsetenv("QEL_FAKE_PS_HANG");
    }
};

TEST_F(ProcessCaptureTest, ReadsALongProcessListWhileWaitingForPs)
{
    // About 2.5 MB: far more than a pipe holds, so ps could not finish if nobody read it.
    qputenv("QEL_FAKE_PS_LINES", "50000");
    const std::optional<QStringList> lines = awaitTask(ProcessCapture::commandLines(15s));
    // Fatal, because the lines below dereference the optional.
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 50000);
    EXPECT_EQ(lines->last(), u"/usr/lib/fake/tool --serve --index 50000"_s);
}

TEST_F(ProcessCaptureTest, GivesNoListWhenPsHangsOrIsMissing)
{
    qputenv("QEL_FAKE_PS_HANG", "1");
    EXPECT_EQ(awaitTask(ProcessCapture::commandLines(300ms)), std::nullopt);

    QTemporaryDir empty;
    // A folder without ps must give the same empty result as the time limit did above.
    ToolPaths::Testing::setFakeFolder(empty.path());
    EXPECT_EQ(awaitTask(ProcessCapture::commandLines(300ms)), std::nullopt);
}

TEST_F(ProcessCaptureTest, KeepsStandardErrorApartWhenAsked)
{
    ProcessSpec spec{.program = fakeTool(u"flutter"_s),
                     .arguments = {u"devices"_s},
                     .workingDirectory = QDir::tempPath(),
                     .environment = QProcessEnvironment::systemEnvironment(),
                     .separateErrorLines = true};
    const CapturedRun apart = awaitTask(ProcessCapture::run(spec, 10s));
    ASSERT_TRUE(apart.started);
    EXPECT_EQ(apart.lines.size(), 3);
    EXPECT_EQ(apart.errorLines, QStringList{u"Analytics [on] for this run"_s});

    // The one error line now joins the three of standard output, which makes four.
    spec.separateErrorLines = false;
    const CapturedRun together = awaitTask(ProcessCapture::run(spec, 10s));
    EXPECT_EQ(together.lines.size(), 4);
    EXPECT_TRUE(together.errorLines.isEmpty());
}

} // namespace
