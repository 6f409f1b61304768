// The fake tools' record of their process ids, which tests read to find a tool left running: a
// line names the very process that wrote it, so that an id the system gave to another process once
// the tool ended does not count as the tool alive.
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace qel::test;
using namespace Qt::StringLiterals;

TEST(FakeToolPids, ToolIsAliveOnlyWhileThatProcessRuns)
{
    const QTemporaryDir scratch;
    const QString pids = scratch.filePath(u"pids"_s);
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QEL_FAKE_PID_FILE"_s, pids);
    environment.insert(u"QEL_FAKE_XCRUN"_s, u"hang"_s);
    tool.setProcessEnvironment(environment);
    tool.start(fakeTool(u"xcrun"_s), {u"simctl"_s});
    ASSERT_TRUE(waitUntil([&] { return pidInFile(pids) > 0; }));
    EXPECT_EQ(pidInFile(pids), tool.processId());
    EXPECT_FALSE(noProcessAliveIn(pids));

    tool.kill();
    ASSERT_TRUE(tool.waitForFinished());
    EXPECT_TRUE(noProcessAliveIn(pids));

    // The tool's id given to another process: this one.
    const QStringList line = fileLines(pids).value(0).split(u' ');
    QFile file(pids);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write((QStringList{QString::number(::getpid())} + line.mid(1)).join(u' ').toUtf8() + '\n');
    file.close();
    EXPECT_TRUE(noProcessAliveIn(pids)) << "another process given the tool's id counts as the tool";
}
