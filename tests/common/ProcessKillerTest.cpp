#include "common/ProcessKiller.h"
#include "common/AppPaths.h"
#include "common/ChildProcess.h"
#include "common/ProcFs.h"

#include "run/RunTestSupport.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// A running fake whose command line holds the arguments given, working in the folder given.
ChildProcessPtr startHanging(const QStringList &arguments, const QString &folder)
{
    ChildProcessPtr child = ChildProcess::create();
    auto ready = std::make_shared<bool>(false);
    QObject::connect(child.get(), &ChildProcess::lineRead, child.get(),
                     [ready](const QString &line) { *ready = *ready || line == u"ready"_s; });
    const bool started = awaitTask(child->start({.program = fakeTool(u"qel-fake-tool"_s),
                                                 .arguments = QStringList{u"hang"_s} + arguments,
                                                 .workingDirectory = folder,
                                                 .environment = QProcessEnvironment::systemEnvironment()}));
    EXPECT_TRUE(started);
    EXPECT_TRUE(waitUntil([&] { return *ready; }));
    return child;
}

TEST(ProcessKiller, SweepReachesOnlyMatchingProcessesWorkingInsideTheProjectsFolder)
{
    const QString project = AppPaths::projectsRoot() + u"/p1/android"_s;
    ASSERT_TRUE(QDir().mkpath(project));
    QTemporaryDir outside;

    const ChildProcessPtr inside = startHanging({u"flutter"_s, u"run"_s, u"--no-pub"_s}, project);
    const ChildProcessPtr elsewhere = startHanging({u"flutter"_s, u"run"_s, u"--no-pub"_s}, outside.path());
    const ChildProcessPtr unrelated = startHanging({u"flutter"_s, u"analyze"_s}, project);

    const QList<int> counts = ProcessKiller::shared().signalMatching(
        {CommandPattern::of(u"flutter run"_s), CommandPattern::of(u"next dev"_s), CommandPattern::of(u"flutter ru"_s)},
        AppPaths::projectsRoot(), SIGTERM);
    EXPECT_EQ(counts, (QList<int>{1, 0, 0}));

    ASSERT_TRUE(awaitExit(*inside));
    EXPECT_EQ(inside->exitCode(), SIGTERM);
    EXPECT_TRUE(elsewhere->isRunning());
    EXPECT_TRUE(unrelated->isRunning());
}

// Where a process a sweep meets works.
enum class Place { TheProject, AnotherProject, Outside };

struct SweepCase {
    std::string name;
    Starter starter;
    Place place;
    QString tool; // the script's name
    QStringList arguments;
    bool ended;

    friend void PrintTo(const SweepCase &c, std::ostream *out) { *out << c.name; }
};

class ProcessKillerSweepTest : public ::testing::TestWithParam<SweepCase>
{
};

// The sweep of earlier development servers in a project ends only what this program started
// there and that runs one of the commands as a whole: never a process matched by its command
// alone, never one of another project.
TEST_P(ProcessKillerSweepTest, EndsOnlyWhatThisProgramStartedInTheFolderRunningTheCommand)
{
    const SweepCase &c = GetParam();
    const QString project = AppPaths::projectsRoot() + u"/shop"_s;
    const QString other = AppPaths::projectsRoot() + u"/blog"_s;
    QTemporaryDir outside;
    for (const QString &folder : {project, other})
        ASSERT_TRUE(QDir().mkpath(folder));
    const QString folder = c.place == Place::TheProject       ? project
                           : c.place == Place::AnotherProject ? other
                                                              : outside.path();
    FakeRun process = startTool(c.starter, folder, c.tool, c.arguments);
    ASSERT_TRUE(process.process->isRunning());

    const QList<int> counts = ProcessKiller::shared().signalMatching(
        {CommandPattern::of(u"next dev"_s), CommandPattern::of(u"vite"_s), CommandPattern::of(u"npm run dev"_s)},
        project, SIGTERM);

    EXPECT_EQ(std::count(counts.cbegin(), counts.cend(), 1), c.ended ? 1 : 0);
    if (c.ended) {
        ASSERT_TRUE(awaitExit(*process.process));
        EXPECT_EQ(process.process->exitCode(), SIGTERM);
    } else {
        EXPECT_TRUE(process.process->isRunning());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Processes, ProcessKillerSweepTest,
    ::testing::Values(
        SweepCase{"this_programs_server", Starter::ThisProgram, Place::TheProject, u"next"_s, {u"dev"_s}, true},
        SweepCase{"this_programs_vite", Starter::ThisProgram, Place::TheProject, u"vite"_s, {}, true},
        SweepCase{
            "this_programs_npm_script", Starter::ThisProgram, Place::TheProject, u"npm"_s, {u"run"_s, u"dev"_s}, true},
        SweepCase{"a_server_started_by_hand", Starter::ByHand, Place::TheProject, u"next"_s, {u"dev"_s}, false},
        SweepCase{"a_server_started_by_hand_in_another_project",
                  Starter::ByHand,
                  Place::AnotherProject,
                  u"next"_s,
                  {u"dev"_s},
                  false},
        SweepCase{"tests_started_by_hand_in_another_project",
                  Starter::ByHand,
                  Place::AnotherProject,
                  u"vitest"_s,
                  {u"--watch"_s},
                  false},
        SweepCase{"this_programs_server_of_another_project",
                  Starter::ThisProgram,
                  Place::AnotherProject,
                  u"next"_s,
                  {u"dev"_s},
                  false},
        SweepCase{"this_programs_server_outside_the_projects",
                  Starter::ThisProgram,
                  Place::Outside,
                  u"next"_s,
                  {u"dev"_s},
                  false},
        SweepCase{
            "tests_whose_name_begins_like_the_tool", Starter::ThisProgram, Place::TheProject, u"vitest"_s, {}, false},
        SweepCase{
            "another_command_of_the_tool", Starter::ThisProgram, Place::TheProject, u"next"_s, {u"devtools"_s}, false},
        SweepCase{"another_script_of_npm",
                  Starter::ThisProgram,
                  Place::TheProject,
                  u"npm"_s,
                  {u"run"_s, u"dev:api"_s},
                  false}),
    CaseName());

TEST(ProcessKiller, NeverSignalsAGroupWithoutAProcessOfThisProgramInIt)
{
    // The group this test runs in, and its runner's: neither holds a process it started.
    for (const qint64 group : {qint64(::getpgid(0)), qint64(::getpgid(::getppid()))}) {
        if (group > 1) {
            EXPECT_FALSE(ProcessKiller::shared().signalGroup(group, 0)) << group;
        }
    }
}

// The leader dies; its child stays in the group. The group is still this program's and is
// reached; once its last member is gone, its number reaches nothing.
TEST(ProcessKiller, AGroupIsReachedAfterItsLeaderIsGoneAndNotAfterItsLastMember)
{
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(u"deaf"_s);
    const ChildProcessPtr tool = startFake({u"deaf-grandchild"_s, pidFile}, folder.path()).process;
    const qint64 group = tool->processId();
    const qint64 grandchild = pidInFile(pidFile);

    ::kill(pid_t(group), SIGKILL);
    ASSERT_TRUE(awaitExit(*tool));
    EXPECT_TRUE(ProcessKiller::shared().signalGroup(group, 0));
    EXPECT_TRUE(ProcessKiller::shared().signalGroup(group, SIGKILL));
    ASSERT_TRUE(waitForExit(grandchild));
    EXPECT_TRUE(waitUntil([&] { return !ProcessKiller::shared().signalGroup(group, 0); }));
}

TEST(ProcessKiller, FindsMarkedProcessesOutsideTheirGroupAndOnlyThisPrograms)
{
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(u"stray"_s);
    const ChildProcessPtr tool = startFake({u"setsid-grandchild"_s, pidFile}, folder.path()).process;
    const qint64 stray = pidInFile(pidFile);

    ProcessKiller &killer = ProcessKiller::shared();
    EXPECT_EQ(killer.signalMarked(tool->mark(), 0, tool->processId()), 1) << "the stray alone, outside the group";
    EXPECT_EQ(killer.signalMarked(tool->mark(), 0), 2);
    EXPECT_EQ(killer.signalMarked(u"1."_s, SIGKILL), 0) << "another program's marks are not ours to end";
    EXPECT_EQ(killer.signalMarked(tool->mark(), SIGKILL, tool->processId()), 1);
    EXPECT_TRUE(waitForExit(stray));
}

// Whether this program adopts orphans, for a case, and as before once it ends.
class AdoptingOrphans
{
public:
    explicit AdoptingOrphans(bool adopt)
    {
        ::prctl(PR_GET_CHILD_SUBREAPER, &m_before, 0, 0, 0);
        ::prctl(PR_SET_CHILD_SUBREAPER, adopt ? 1 : 0, 0, 0, 0);
    }
    ~AdoptingOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, m_before, 0, 0, 0); }
    AdoptingOrphans(const AdoptingOrphans &) = delete;
    AdoptingOrphans &operator=(const AdoptingOrphans &) = delete;

private:
    int m_before = 0;
};

// While this program adopts orphans, everything it started stays below it: the sweep for its marks
// looks only there, so a process that is not below it is neither read nor ended, whatever its
// environment holds. (Reading every process of the user took seconds on a busy computer, at every
// Stop and many times in a quit.)
TEST(ProcessKiller, WhileItAdoptsOrphansOnlyProcessesBelowItAreSwept)
{
    const QString mark = ProcessKiller::markPrefix() + u"not-below"_s;
    qint64 other = 0;
    {
        // Its shell goes at once, before orphans are adopted: it belongs to init then.
        const AdoptingOrphans none(false);
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(ProcessKiller::markVariable(), mark);
        shell.setProcessEnvironment(environment);
        shell.start(u"/bin/sh"_s, {u"-c"_s, u"setsid sleep 600 </dev/null >/dev/null 2>&1 & echo $!"_s});
        ASSERT_TRUE(shell.waitForFinished());
        other = shell.readAllStandardOutput().trimmed().toLongLong();
        ASSERT_GT(other, 1);
        // Until sleep runs, an exec may be under way, and while one is the process shows no environment.
        const QString folder = u"/proc/"_s + QString::number(other);
        ASSERT_TRUE(waitUntil([&folder] {
            return ProcFs::readFile(folder + u"/comm"_s, 64).trimmed() == "sleep"
                   && !ProcFs::readFile(folder + u"/environ"_s, 64).isEmpty();
        }));
        ASSERT_NE(ProcFs::stat(other).value_or(ProcFs::ProcessStat{}).parent, ::getpid());
        EXPECT_EQ(ProcessKiller::shared().signalMarked(mark, 0), 1) << "without adopting, every process is looked at";
    }
    const AdoptingOrphans adopting(true);
    QTemporaryDir folder;
    const ChildProcessPtr tool =
        startFake({u"setsid-grandchild"_s, folder.filePath(u"stray"_s)}, folder.path()).process;
    const qint64 stray = pidInFile(folder.filePath(u"stray"_s));

    EXPECT_EQ(ProcessKiller::shared().signalMarked(mark, SIGKILL), 0);
    EXPECT_TRUE(isProcessAlive(other));
    EXPECT_EQ(ProcessKiller::shared().signalMarked(tool->mark(), 0), 2) << "the tool and its stray, below";

    ::kill(pid_t(other), SIGKILL);
    ProcessKiller::shared().signalMarked(tool->mark(), SIGKILL);
    EXPECT_TRUE(waitForExit(stray));
}

TEST(ProcessKiller, ScriptSweepReachesOnlyTheProgramRunningThatVeryScript)
{
    QTemporaryDir folder;
    const QString script = folder.filePath(u"bridge.mjs"_s);
    // The fake tool is a shell script: its processes run the program "sh".
    const ChildProcessPtr running = startHanging({script}, folder.path());
    const ChildProcessPtr otherFile = startHanging({script + u".old"_s}, folder.path());
    const ChildProcessPtr textOnly = startHanging({u"--note="_s + script}, folder.path());

    EXPECT_EQ(ProcessKiller::shared().signalScriptRuns(u"node"_s, script, SIGTERM), 0);
    EXPECT_EQ(ProcessKiller::shared().signalScriptRuns(u"sh"_s, u"bridge.mjs"_s, SIGTERM), 0);
    EXPECT_EQ(ProcessKiller::shared().signalScriptRuns(u"sh"_s, script, SIGTERM), 1);

    ASSERT_TRUE(awaitExit(*running));
    EXPECT_EQ(running->exitCode(), SIGTERM);
    EXPECT_TRUE(otherFile->isRunning());
    EXPECT_TRUE(textOnly->isRunning());
}

TEST(ProcessKiller, RefusesGroupIdsThatWouldReachThisProgramOrEveryProcess)
{
    // Signal 0 only asks whether the target exists, so a missing guard shows without harm.
    for (const qint64 id : {qint64(0), qint64(1), qint64(-1), qint64(-42)})
        EXPECT_FALSE(ProcessKiller::shared().signalGroup(id, 0)) << id;
}

} // namespace
