/*
 * Checks that one run at a time holds a folder, and how a second run's wait for it ends. The gate
 * belongs to the kill switch, and each acquire carries a stop ticket from that switch, so a stop
 * requested there leaves the run without the folder. Acquiring is a coroutine giving an optional
 * Hold: a value keeps the folder held until that Hold is destroyed, an empty one means the caller
 * got nothing. Uncontended cases block on it; the contended ones leave it pending while the test
 * acts.
 */
#include "workspace/run/FolderGate.h"

#include "support/RecordingProcessKiller.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Hold = FolderGate::Hold;

// Lets a test start an acquire and go on. The outer optional stays empty until the acquire
// finishes; the inner one then says whether it got a hold. outcome is a reference, so it must
// outlive the coroutine.
QCoro::Task<> keepOutcome(QCoro::Task<std::optional<Hold>> acquiring, std::optional<std::optional<Hold>> &outcome)
{
    outcome = co_await std::move(acquiring);
}

// The gate of a switch made for the test, over two folders of a temporary one.
class FolderGateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(m_root.path()).mkpath(u"app"_s));
        ASSERT_TRUE(QDir(m_root.path()).mkpath(u"other"_s));
    }

    QString folder(const QString &name) const { return m_root.filePath(name); }
    std::optional<Hold> acquire(const QString &path, std::chrono::milliseconds limit = 10s)
    {
        return awaitTask(gate().acquire(path, m_killSwitch.stopTicket(), limit, waitNotes()));
    }
    std::function<void(const QString &)> waitNotes()
    {
        return [this](const QString &name) { m_notes.append(name); };
    }
    FolderGate &gate() { return m_killSwitch.folders(); }

    RecordingProcessKiller m_killer;
    BuildProcessKillSwitch m_killSwitch;
    QTemporaryDir m_root;
    QStringList m_notes;
};

TEST_F(FolderGateTest, AFreeFolderIsHeldAtOnceUntilItsHoldGoes)
{
    std::optional<Hold> hold = acquire(folder(u"app"_s));
    ASSERT_TRUE(hold);
    EXPECT_TRUE(m_notes.isEmpty());
    EXPECT_TRUE(gate().isHeld(folder(u"app"_s)));
    EXPECT_FALSE(gate().isHeld(folder(u"other"_s)));
    // This Hold is a temporary and is released by the end of the statement.
    EXPECT_TRUE(acquire(folder(u"other"_s))) << "another folder does not wait";
    hold.reset();
    EXPECT_FALSE(gate().isHeld(folder(u"app"_s)));
}

TEST_F(FolderGateTest, TwoSpellingsOfOneFolderAreOneFolder)
{
    ASSERT_TRUE(QFile::link(folder(u"app"_s), folder(u"link"_s)));
    const std::optional<Hold> hold = acquire(folder(u"app"_s));
    ASSERT_TRUE(hold);
    EXPECT_TRUE(gate().isHeld(folder(u"link"_s)));
    // Resolving this path passes through "other", which SetUp has made.
    EXPECT_TRUE(gate().isHeld(folder(u"other/../app/."_s)));
}

TEST_F(FolderGateTest, AStoppedRunGetsNoFolder)
{
    // Taken before the cancel, so the stop covers this ticket. The folder is free, so only the
    // stop can refuse it.
    const BuildProcessKillSwitch::StopTicket ticket = m_killSwitch.stopTicket();
    m_killSwitch.requestCancel();
    EXPECT_FALSE(awaitTask(gate().acquire(folder(u"app"_s), ticket, 10s, {})));
    EXPECT_FALSE(gate().isHeld(folder(u"app"_s)));
}

// How the wait of the second install of a held folder ends.
struct WaitCase {
    std::string name;
    std::chrono::milliseconds limit;
    std::function<void(FolderGateTest &, std::optional<Hold> &first)> end;
    bool held; // the waiter gets the folder

    friend void PrintTo(const WaitCase &c, std::ostream *out) { *out << c.name; }
};

// Opens the protected switch to the lambdas of the case table, which are not members of the
// fixture.
class InstallWaitTest : public FolderGateTest, public ::testing::WithParamInterface<WaitCase>
{
public:
    BuildProcessKillSwitch &killSwitch() { return m_killSwitch; }
};

TEST_P(InstallWaitTest, TheSecondWaitsSaysSoOnceAndEndsAsItsRunDoes)
{
    const WaitCase &wait = GetParam();
    std::optional<Hold> first = acquire(folder(u"app"_s));
    ASSERT_TRUE(first);
    std::optional<std::optional<Hold>> second;
    QCoro::Task<> waiting =
        keepOutcome(gate().acquire(folder(u"app"_s), m_killSwitch.stopTicket(), wait.limit, waitNotes()), second);
    // The note is the sign that the second acquire has found the folder held and is waiting.
    ASSERT_TRUE(waitUntil([this] { return !m_notes.isEmpty(); }));
    EXPECT_EQ(m_notes, QStringList{u"app"_s});
    EXPECT_FALSE(second) << "it waits while the first holds the folder";

    wait.end(*this, first);
    awaitTask(std::move(waiting));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->has_value(), wait.held);
    EXPECT_EQ(m_notes.size(), 1);
    // Held in every case, by different owners: the second after the first is reset, otherwise
    // still the first.
    EXPECT_EQ(gate().isHeld(folder(u"app"_s)), wait.held || first.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, InstallWaitTest,
    ::testing::Values(WaitCase{"the_first_install_ends", 10s,
                               [](FolderGateTest &, std::optional<Hold> &first) { first.reset(); }, true},
                      WaitCase{"a_stop_aimed_at_the_run", 10s,
                               [](FolderGateTest &t, std::optional<Hold> &) {
                                   // The cast holds because the test body passes itself, an
                                   // InstallWaitTest, to end.
                                   static_cast<InstallWaitTest &>(t).killSwitch().requestCancel();
                               },
                               false},
                      WaitCase{"its_time_limit", 50ms, [](FolderGateTest &, std::optional<Hold> &) {}, false}),
    CaseName());

} // namespace
