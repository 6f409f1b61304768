#include "common/ListeningPorts.h"
#include "common/ChildProcess.h"

#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// A shell that leads its group and waits for node, which listens on a free port of the host and
// prints "port <n>", or "refused" when it cannot.
const QString kListener = u"const s = require('http').createServer();"
                          "s.on('error', () => console.log('refused'));"
                          "s.listen(0, process.argv[1], () => console.log('port ' + s.address().port));"_s;

struct HostCase {
    const char *name;
    QString host;
    bool beyondLoopback; // other computers can reach it
};

class ListeningPortsTest : public ::testing::TestWithParam<HostCase>
{
};

// The server a child started listens in a process of the child's group, not the child itself:
// its port and address are found through the group, never the test's own, and are gone with the
// group. Only an address other than this computer's loopback is beyond it.
TEST_P(ListeningPortsTest, FindsThePortsOfTheGroupsProcessesOnly)
{
    const QString node = QStandardPaths::findExecutable(u"node"_s);
    if (node.isEmpty())
        GTEST_SKIP() << "node is not installed";
    QTcpServer ours;
    ASSERT_TRUE(ours.listen(QHostAddress::LocalHost));

    ChildProcessPtr child = ChildProcess::create();
    QStringList lines;
    QObject context;
    QObject::connect(child.get(), &ChildProcess::lineRead, &context,
                     [&lines](const QString &line) { lines.append(line); });
    ASSERT_TRUE(awaitTask(
        child->start({.program = u"/bin/sh"_s,
                      .arguments = {u"-c"_s, u"\"$0\" -e \"$1\" \"$2\"; exit 0"_s, node, kListener, GetParam().host},
                      .workingDirectory = QDir::tempPath(),
                      .environment = QProcessEnvironment::systemEnvironment()})));
    ASSERT_TRUE(waitUntil([&lines] { return !lines.isEmpty(); }));
    if (lines.first() == u"refused"_s)
        GTEST_SKIP() << "this computer cannot listen on " << GetParam().host.toStdString();
    ASSERT_TRUE(lines.first().startsWith(u"port "_s)) << lines.first().toStdString();
    const quint16 port = lines.first().mid(5).toUShort();

    const QSet<quint16> found = ListeningPorts::ofGroup(child->processId());
    EXPECT_EQ(found, QSet<quint16>{port});
    const ListeningPorts::Listener listener{QHostAddress(GetParam().host), port};
    EXPECT_EQ(ListeningPorts::listenersOf(child->processId()), QList{listener});
    EXPECT_EQ(ListeningPorts::beyondLoopback(child->processId()),
              GetParam().beyondLoopback ? QList{listener} : QList<ListeningPorts::Listener>());
    EXPECT_FALSE(found.contains(ours.serverPort()));
    EXPECT_TRUE(ListeningPorts::ofGroup(::getpgrp()).contains(ours.serverPort())) << "the test's own group";

    const qint64 group = child->processId();
    ChildProcess::stop(std::move(child), 2s);
    EXPECT_TRUE(waitUntil([group] { return ListeningPorts::ofGroup(group).isEmpty(); }));
}

INSTANTIATE_TEST_SUITE_P(Hosts, ListeningPortsTest,
                         ::testing::Values(HostCase{"ipv4", u"127.0.0.1"_s, false}, HostCase{"ipv6", u"::1"_s, false},
                                           HostCase{"every_ipv4_address", u"0.0.0.0"_s, true},
                                           HostCase{"every_address", u"::"_s, true}),
                         CaseName());

TEST(ListeningPortsEdgeTest, NoGroupBelowTwoIsLookedAt)
{
    QTcpServer ours;
    ASSERT_TRUE(ours.listen(QHostAddress::LocalHost));
    EXPECT_TRUE(ListeningPorts::ofGroup(0).isEmpty());
    EXPECT_TRUE(ListeningPorts::ofGroup(1).isEmpty());
    EXPECT_TRUE(ListeningPorts::ofGroup(-1).isEmpty());
}

} // namespace
