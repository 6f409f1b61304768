#include "support/TestSupport.h"

#include <QProcess>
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
    ASSERT_TRUE(waitUntil([&probe] { return probe.state() == QProcess::NotRunning; }, 60s));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << out.toStdString();

    QList<qint64> started;
    for (const QString &pid : out.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts))
        started.append(pid.toLongLong());
    ASSERT_EQ(started.size(), 4) << out.toStdString();
    for (const qint64 pid : started) {
        ASSERT_GT(pid, 1);
        EXPECT_TRUE(waitUntil([pid] { return !isProcessAlive(pid); }, 5s)) << pid << " outlived the quit";
        if (isProcessAlive(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
}

} // namespace
