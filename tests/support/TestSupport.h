#pragma once

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QEventLoop>
#include <QPointer>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace qel {
class ChildProcess;
}

namespace qel::test {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kDefaultBound = 20s;

// The bound stretched by the machine's load per core (never shortened): a busy machine runs the
// program under test, and the children it waits for, only now and then. Every wait below stretches
// its bound so.
std::chrono::milliseconds underLoad(std::chrono::milliseconds bound);

// Thrown (and reported by GoogleTest as a failure) when a task does not finish in time.
struct TaskTimedOut : std::runtime_error {
    TaskTimedOut() : std::runtime_error("the task did not finish within its bound") {}
};

namespace detail {

template <typename T>
struct TaskState {
    std::optional<T> value;
    QPointer<QEventLoop> loop;
};

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<TaskState<T>> state)
{
    state->value.emplace(co_await task);
    if (state->loop)
        state->loop->quit();
}

inline QCoro::Task<> driveVoid(QCoro::Task<> task, std::shared_ptr<TaskState<bool>> state)
{
    co_await task;
    state->value = true;
    if (state->loop)
        state->loop->quit();
}

template <typename T>
void runUntilDone(const std::shared_ptr<TaskState<T>> &state, std::chrono::milliseconds bound)
{
    if (state->value)
        return;
    QEventLoop loop;
    state->loop = &loop;
    QTimer::singleShot(underLoad(bound), &loop, &QEventLoop::quit);
    loop.exec();
    if (!state->value)
        throw TaskTimedOut();
}

} // namespace detail

// Runs the event loop until the task finishes (or throws TaskTimedOut after the stretched bound) and
// returns its result. A task that finishes late touches only shared state.
template <typename T>
T awaitTask(QCoro::Task<T> task, std::chrono::milliseconds bound = kDefaultBound)
{
    auto state = std::make_shared<detail::TaskState<T>>();
    detail::drive(std::move(task), state);
    detail::runUntilDone(state, bound);
    return std::move(*state->value);
}

inline void awaitTask(QCoro::Task<> task, std::chrono::milliseconds bound = kDefaultBound)
{
    auto state = std::make_shared<detail::TaskState<bool>>();
    detail::driveVoid(std::move(task), state);
    detail::runUntilDone(state, bound);
}

// Processes events until the condition holds; false when the bound passed first. A bound of this
// or more is a limit for what must happen and stretches with the load; a shorter one is a window in
// which something must not happen, kept as it is.
inline constexpr std::chrono::milliseconds kShortestLimit = 1s;
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds bound = kDefaultBound);

// A loopback address where nothing listens: its port stays bound, without listening, while this
// lives, so connections are refused and no test running in parallel can take the port.
class RefusingAddress final
{
public:
    RefusingAddress();
    RefusingAddress(const RefusingAddress &) = delete;
    RefusingAddress &operator=(const RefusingAddress &) = delete;

    QString baseUrl() const;

private:
    QTcpSocket m_socket;
};

// tests/fakes/bin, the folder of fake tools.
QString fakeToolsFolder();
// The fake tool of that name in it.
QString fakeTool(const QString &name);

// Whether a process of that id exists and has not ended (a zombie counts as ended).
bool isProcessAlive(qint64 pid);

// The bound of a wait for a child process to end, once the program ended it or told it to.
inline constexpr std::chrono::milliseconds kExitBound = 20s;
// Waits for the end of the process itself (its pidfd turning readable) while the event loop turns;
// true at once when there is no such process. False when the bound, stretched by the load, passed
// first.
bool waitForExit(qint64 pid, std::chrono::milliseconds bound = kExitBound);
// Waits until none of the processes whose ids fake tools wrote into the file is alive; the bound
// is stretched by the load.
bool waitForExitsIn(const QString &pidFile, std::chrono::milliseconds bound = kExitBound);
// Waits for the child's finished() while the event loop turns; false when the bound, stretched by
// the load, passed first.
bool awaitExit(ChildProcess &child, std::chrono::milliseconds bound = kExitBound);
// The process id a fake tool wrote first into the file (its line's first word); 0 when there is none.
qint64 pidInFile(const QString &path);
// The non-empty lines of a file; none when it cannot be read.
QStringList fileLines(const QString &path);
// The steps of a fake tools' record (QEL_FAKE_NPM_STEPS, QEL_FAKE_STEPS) that began while another
// step ran in the same project, each as "<step> beside <step> in <folder>"; none when they took
// turns. Every folder of a working copy in "QEL-Projects" is its project's.
QStringList overlappingSteps(const QString &record);
// The lines with every backup folder's time (".qel/backup/20250101-120000-2") written
// ".qel/backup/<time>", so that what names one can be compared whole.
QStringList withBackupTimesHidden(QStringList lines);
// Whether none of the processes whose ids fake tools wrote into the file, one a line, is alive; a
// line that gives the start time after the id names that very process, not a later one given its id.
bool noProcessAliveIn(const QString &pidFile);

// Sets an environment variable for the life of the object.
class ScopedEnv final
{
public:
    ScopedEnv(QByteArray name, const QByteArray &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    QByteArray m_name;
    QByteArray m_old;
    bool m_had;
};

// Records every Qt message while alive, and passes it on.
class MessageCapture final
{
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    QStringList messages() const;
    bool contains(const QString &text) const;
};

} // namespace qel::test
