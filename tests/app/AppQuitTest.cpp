#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

TEST(AppQuitTest, NothingTheApplicationStartedOutlivesIt)
{
    QTemporaryDir folder;
    QProcess probe;
    probe.start(QStringLiteral(QEL_QUIT_PROBE), {fakeTool(u"qel-fake-tool"_s), folder.path()});
    ASSERT_TRUE(probe.waitForStarted());
    ASSERT_TRUE(waitUntil([&probe] { return probe.state() == QProcess::NotRunning; }, underLoad(60s)));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << out.toStdString();

    QList<qint64> started;
    for (const QString &pid : out.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts))
        started.append(pid.toLongLong());
    ASSERT_EQ(started.size(), 4) << out.toStdString();
    for (const qint64 pid : started) {
        ASSERT_GT(pid, 1);
        EXPECT_TRUE(waitForExit(pid)) << pid << " outlived the quit";
        if (isProcessAlive(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
}

// The quit ends what the application started, and only that: a process of the same user that
// carries the application's mark but is not below it, as nothing the application started can be,
// is left alone (and not read: reading every process of the user took seconds on a busy computer).
TEST(AppQuitTest, TheQuitEndsOnlyWhatTheApplicationStarted)
{
    QTemporaryDir folder;
    QProcess probe;
    probe.start(QStringLiteral(QEL_QUIT_PROBE), {fakeTool(u"qel-fake-tool"_s), folder.path(), u"waiting"_s});
    ASSERT_TRUE(probe.waitForStarted());
    QStringList lines;
    ASSERT_TRUE(waitUntil(
        [&] {
            lines += QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
            return lines.size() >= 3 || probe.state() == QProcess::NotRunning;
        },
        underLoad(60s)));
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    ASSERT_TRUE(lines.first().startsWith(u"self "_s));

    QProcess other;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QEL_DESKTOP_PROCESS"_s, lines.first().mid(5) + u".0"_s);
    other.setProcessEnvironment(environment);
    other.start(u"/bin/sh"_s, {u"-c"_s, u"exec sleep 600"_s});
    ASSERT_TRUE(other.waitForStarted());
    QFile go(folder.filePath(u"go"_s));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();

    ASSERT_TRUE(waitUntil([&probe] { return probe.state() == QProcess::NotRunning; }, underLoad(60s)));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    EXPECT_TRUE(isProcessAlive(other.processId())) << "the quit ended a process it did not start";
    for (const QString &line : lines.mid(1)) {
        for (const QString &pid : line.split(u' ')) {
            EXPECT_TRUE(waitForExit(pid.toLongLong())) << pid.toStdString() << " outlived the quit";
            if (isProcessAlive(pid.toLongLong()))
                ::kill(pid_t(pid.toLongLong()), SIGKILL);
        }
    }
    other.kill();
    other.waitForFinished();
}

// A child being stopped with a longer grace than the quit's keeps its end: the quit waits for its
// exit, however long that takes, so the work its exit resumes is done before the program ends.
TEST(AppQuitTest, TheQuitWaitsForTheExitOfAChildBeingStopped)
{
    QTemporaryDir folder;
    QProcess probe;
    probe.start(QStringLiteral(QEL_QUIT_PROBE), {fakeTool(u"qel-fake-tool"_s), folder.path(), u"stopping"_s});
    ASSERT_TRUE(probe.waitForStarted());
    ASSERT_TRUE(waitUntil([&probe] { return probe.state() == QProcess::NotRunning; }, underLoad(60s)));
    const QStringList out = QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const std::string errors = probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(probe.exitCode(), 0) << errors;
    ASSERT_FALSE(out.isEmpty());
    const qint64 tool = out.first().toLongLong();
    ASSERT_GT(tool, 1);
    EXPECT_EQ(out.mid(1), QStringList{u"ended"_s}) << "the quit came before the child's exit";
    EXPECT_TRUE(waitForExit(tool));
    if (isProcessAlive(tool))
        ::kill(pid_t(tool), SIGKILL);
}

// Control+Q with the update alert unanswered: the alert goes with the window, and the program ends.
TEST(AppQuitTest, AQuitWithTheUpdateAlertOpenEndsTheProgram)
{
    QTemporaryDir folder;
    QProcess probe;
    probe.start(QStringLiteral(QEL_ALERT_QUIT_PROBE), {folder.path()});
    ASSERT_TRUE(probe.waitForStarted());
    ASSERT_TRUE(
        waitUntil([&probe] { return probe.canReadLine() || probe.state() == QProcess::NotRunning; }, underLoad(60s)));
    ASSERT_EQ(probe.readLine().trimmed(), "alert") << probe.readAllStandardError().toStdString();
    QFile go(folder.filePath(u"go"_s));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();

    EXPECT_TRUE(waitUntil([&probe] { return probe.state() == QProcess::NotRunning; }, underLoad(30s)))
        << "the program is still running";
    if (probe.state() != QProcess::NotRunning) {
        probe.kill();
        probe.waitForFinished();
        return;
    }
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
}

struct OpenWorkspaceCase {
    const char *name;
    QString scenario;
};

class QuitFromAnOpenWorkspaceTest : public ::testing::TestWithParam<OpenWorkspaceCase>
{
};

// Leak checking is on for this run of the application: a task of the workspace still suspended
// when the program ends is a frame nobody frees, a child process nobody deleted its object. No
// development server the run started outlives it.
TEST_P(QuitFromAnOpenWorkspaceTest, EndsEveryTaskAndExitsCleanly)
{
    QTemporaryDir scratch;
    const QString serverPid = scratch.filePath(u"server-pid"_s);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=1:detect_stack_use_after_return=1"_s);
    environment.insert(u"QEL_FAKE_NPM_SERVER_PID"_s, serverPid);
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(QEL_WORKSPACE_QUIT_PROBE), {fakeToolsFolder(), GetParam().scenario});
    ASSERT_TRUE(probe.waitForStarted());
    ASSERT_TRUE(waitUntil([&probe] { return probe.state() == QProcess::NotRunning; }, underLoad(120s)));
    const QString errors = QString::fromUtf8(probe.readAllStandardError());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains(u"Sanitizer"_s)) << errors.toStdString();
    if (const qint64 server = pidInFile(serverPid); server > 0) {
        EXPECT_TRUE(waitForExit(server)) << "the dev server outlived the quit";
        if (isProcessAlive(server))
            ::kill(pid_t(server), SIGKILL);
    }
}

INSTANTIATE_TEST_SUITE_P(AppQuit, QuitFromAnOpenWorkspaceTest,
                         ::testing::Values(OpenWorkspaceCase{"polling", u"open"_s},
                                           OpenWorkspaceCase{"chat_build_installing", u"chat-install"_s},
                                           OpenWorkspaceCase{"live_dev_server", u"dev-server"_s},
                                           OpenWorkspaceCase{"session_refresh_on_its_way", u"refresh"_s}),
                         CaseName());

} // namespace
