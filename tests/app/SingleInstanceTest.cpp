// A start of the program beside an earlier one of the same user: it shows the earlier one and
// ends, or waits while the earlier one winds down (as long as that one says) or does not answer
// (a bounded time), or starts at once where the earlier one died. Past the wait's bound it starts
// beside the earlier one only when the user chooses to.
#include "app/SingleInstance.h"

#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QLocalServer>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Reason = SingleInstance::WaitReason;

enum class First {
    Running,
    WindingDown,   // sends the last changes of a project, for at most a minute
    EndingBriefly, // sends nothing, and says it ends within half a second
    AskingTheUser, // waits for the user's answer to a question
    Silent,        // holds the lock and accepts a connection, but never answers
    Dead,          // left its lock file and its socket's name behind
};

struct Case {
    std::string name;
    First first;
    std::optional<Reason> wait = std::nullopt; // what the second start waits for, if it waits
    bool shownElsewhere = false;
    bool firstEnds = true; // the first lets go while the second waits
};

constexpr auto kPollInterval = 20ms;

// A busy computer runs the other start only now and then: its answer's bound is stretched so.
SingleInstance::Timing timing(std::chrono::milliseconds waitBound = 60s)
{
    return {.waitBound = underLoad(waitBound), .answerBound = underLoad(1s), .pollInterval = kPollInterval};
}

SingleInstance::Timing shortWait()
{
    return timing(2s);
}
const SingleInstance::Ending kSending{.sending = {u"Habit Tracker"_s}, .within = 60s};

qint64 deadPid()
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(u"true"_s), {});
    EXPECT_TRUE(process.waitForStarted());
    const qint64 pid = process.processId();
    EXPECT_TRUE(process.waitForFinished());
    return pid;
}

// Whatever stands for the first start; its end lets the lock go.
struct EarlierStart {
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<QLockFile> lock;
    std::unique_ptr<QLocalServer> server;
    std::unique_ptr<QSignalSpy> showRequests;

    void end()
    {
        instance.reset();
        lock.reset();
        server.reset();
    }
};

EarlierStart startFirst(First first, const QString &folder)
{
    EarlierStart earlier;
    switch (first) {
    case First::Running:
    case First::WindingDown:
    case First::EndingBriefly:
    case First::AskingTheUser:
        earlier.instance = std::make_unique<SingleInstance>(folder, timing());
        earlier.showRequests = std::make_unique<QSignalSpy>(earlier.instance.get(), &SingleInstance::showRequested);
        earlier.instance->start();
        EXPECT_TRUE(earlier.instance->holdsLock());
        if (first == First::WindingDown)
            earlier.instance->setEnding([] { return kSending; });
        if (first == First::EndingBriefly)
            earlier.instance->setEnding([] { return SingleInstance::Ending{.sending = {}, .within = 500ms}; });
        if (first == First::AskingTheUser)
            earlier.instance->setEnding([] { return SingleInstance::Ending{}; });
        break;
    case First::Silent:
        earlier.lock = std::make_unique<QLockFile>(SingleInstance::lockFile(folder));
        EXPECT_TRUE(earlier.lock->tryLock(0));
        earlier.server = std::make_unique<QLocalServer>();
        EXPECT_TRUE(earlier.server->listen(SingleInstance::serverName(folder)));
        break;
    case First::Dead: {
        QFile lock(SingleInstance::lockFile(folder));
        EXPECT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(u"%1\nqel\n%2\n"_s.arg(deadPid()).arg(QSysInfo::machineHostName()).toUtf8());
        QFile socket(SingleInstance::serverName(folder));
        EXPECT_TRUE(socket.open(QIODevice::WriteOnly));
        break;
    }
    }
    return earlier;
}

class SingleInstanceTest : public ::testing::TestWithParam<Case>
{
protected:
    QTemporaryDir m_folder;
};

TEST_P(SingleInstanceTest, SecondStart)
{
    const Case &c = GetParam();
    ASSERT_TRUE(m_folder.isValid());
    EarlierStart first = startFirst(c.first, m_folder.path());

    const SingleInstance::Timing secondsTiming = c.firstEnds ? timing() : shortWait();
    SingleInstance second(m_folder.path(), secondsTiming);
    QSignalSpy mayStart(&second, &SingleInstance::mayStart);
    QSignalSpy shown(&second, &SingleInstance::shownElsewhere);
    QSignalSpy waiting(&second, &SingleInstance::waiting);
    QSignalSpy stillRunning(&second, &SingleInstance::stillRunning);
    QSignalSpy secondShowRequests(&second, &SingleInstance::showRequested);
    second.start();

    if (c.shownElsewhere) {
        ASSERT_TRUE(waitUntil([&] { return shown.count() == 1; }));
        EXPECT_EQ(first.showRequests->count(), 1);
        EXPECT_EQ(mayStart.count(), 0);
        EXPECT_FALSE(second.holdsLock());
        return;
    }
    if (c.wait) {
        const auto lastWait = [&waiting] { return waiting.last().at(0).value<SingleInstance::Wait>(); };
        ASSERT_TRUE(waitUntil([&] { return !waiting.isEmpty() && lastWait().reason == *c.wait; }));
        if (first.showRequests) {
            EXPECT_EQ(first.showRequests->count(), 0);
        }
        if (c.first == First::WindingDown) {
            EXPECT_EQ(lastWait().ending.sending, kSending.sending) << "names what is still sent";
            EXPECT_LE(lastWait().until.remainingTime(), (*kSending.within + secondsTiming.answerBound).count());
            EXPECT_GT(lastWait().until.remainingTime(), 30'000) << "as long as the earlier one says";
        }
        if (c.first == First::AskingTheUser) {
            EXPECT_TRUE(lastWait().until.isForever()) << "for as long as the user takes";
        }
        if (!c.firstEnds) {
            // Past its bound the wait says so and starts nothing by itself; the user's choice
            // starts beside the earlier start, which keeps its lock.
            ASSERT_TRUE(waitUntil([&] { return stillRunning.count() == 1; }));
            EXPECT_FALSE(waitUntil([&] { return !mayStart.isEmpty(); }, 10 * kPollInterval));
            second.startBeside();
            EXPECT_EQ(mayStart.count(), 1);
            EXPECT_FALSE(second.holdsLock());
            return;
        }
        EXPECT_FALSE(waitUntil([&] { return !mayStart.isEmpty(); }, 10 * kPollInterval));
        first.end();
        ASSERT_TRUE(waitUntil([&] { return mayStart.count() == 1; }));
        EXPECT_EQ(stillRunning.count(), 0);
    } else {
        EXPECT_EQ(mayStart.count(), 1);
        EXPECT_TRUE(waiting.isEmpty());
    }
    EXPECT_TRUE(second.holdsLock());
    EXPECT_EQ(shown.count(), 0);

    // The second is now the one a later start finds.
    SingleInstance third(m_folder.path(), timing());
    QSignalSpy thirdShown(&third, &SingleInstance::shownElsewhere);
    third.start();
    ASSERT_TRUE(waitUntil([&] { return thirdShown.count() == 1; }));
    EXPECT_EQ(secondShowRequests.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, SingleInstanceTest,
    ::testing::Values(
        Case{.name = "RunningFirstShowsItselfAndTheSecondEnds", .first = First::Running, .shownElsewhere = true},
        Case{.name = "WindingDownFirstMakesTheSecondWaitUntilItEnds",
             .first = First::WindingDown,
             .wait = Reason::Ending},
        Case{.name = "FirstAskingTheUserMakesTheSecondWaitForTheAnswer",
             .first = First::AskingTheUser,
             .wait = Reason::Ending},
        Case{.name = "FirstThatSaidItEndsAndDoesNotIsStartedBesideOnlyByChoice",
             .first = First::EndingBriefly,
             .wait = Reason::Ending,
             .firstEnds = false},
        Case{.name = "SilentFirstMakesTheSecondWaitUntilItEnds", .first = First::Silent, .wait = Reason::NoAnswer},
        Case{.name = "FirstThatNeverAnswersIsStartedBesideOnlyByChoice",
             .first = First::Silent,
             .wait = Reason::NoAnswer,
             .firstEnds = false},
        Case{.name = "DeadFirstsLockAndSocketNameDoNotStopTheNextStart", .first = First::Dead}),
    CaseName());

// An earlier start that said it would end soon and did not, then answers again as one that runs
// (it was only busy), shows its window past the wait's bound too, and this start ends.
TEST(SingleInstancePastTheBoundTest, AnEarlierStartThatAnswersAgainShowsItself)
{
    QTemporaryDir folder;
    EarlierStart first = startFirst(First::EndingBriefly, folder.path());
    SingleInstance second(folder.path(), timing());
    QSignalSpy stillRunning(&second, &SingleInstance::stillRunning);
    QSignalSpy shown(&second, &SingleInstance::shownElsewhere);
    QSignalSpy mayStart(&second, &SingleInstance::mayStart);
    second.start();
    ASSERT_TRUE(waitUntil([&] { return stillRunning.count() == 1; }));

    first.instance->setEnding(nullptr);
    EXPECT_TRUE(waitUntil([&] { return shown.count() == 1; }));
    // An ask given up on may still be answered: the window is then brought forward twice.
    EXPECT_GE(first.showRequests->count(), 1);
    EXPECT_EQ(mayStart.count(), 0);
}

// The earlier start is quit with its update alert unanswered as this one starts: it says it is
// ending with nothing to send, and this one opens as soon as it has, long before any bound.
TEST(SingleInstanceAfterAQuitTest, AStartAsTheEarlierQuitsWithItsAlertOpenOpensAtOnce)
{
    QTemporaryDir folder;
    QProcess probe;
    probe.start(QStringLiteral(QEL_ALERT_QUIT_PROBE), {folder.path()});
    ASSERT_TRUE(probe.waitForStarted());
    const auto said = [&probe](const QByteArray &line) {
        return waitUntil([&] { return probe.canReadLine() || probe.state() == QProcess::NotRunning; }, underLoad(60s))
               && probe.readLine().trimmed() == line;
    };
    ASSERT_TRUE(said("alert"));
    QFile go(folder.filePath(u"go"_s));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    ASSERT_TRUE(said("ending"));

    SingleInstance second(folder.path(), timing());
    QSignalSpy mayStart(&second, &SingleInstance::mayStart);
    QSignalSpy waiting(&second, &SingleInstance::waiting);
    QSignalSpy stillRunning(&second, &SingleInstance::stillRunning);
    second.start();
    EXPECT_TRUE(waitUntil([&] { return mayStart.count() == 1; }, underLoad(10s)));
    EXPECT_EQ(stillRunning.count(), 0);
    for (const QList<QVariant> &wait : std::as_const(waiting)) {
        EXPECT_EQ(wait.at(0).value<SingleInstance::Wait>().reason, Reason::Ending);
        EXPECT_TRUE(wait.at(0).value<SingleInstance::Wait>().ending.sending.isEmpty()) << "it sends nothing";
    }
    EXPECT_TRUE(waitUntil([&probe] { return probe.state() == QProcess::NotRunning; }, underLoad(30s)));
    if (probe.state() != QProcess::NotRunning) {
        probe.kill();
        probe.waitForFinished();
    }
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
}

} // namespace
