/*
 * Waits for conditions, tasks and processes while the event loop turns, and reads the files in
 * which fake tools leave their process ids and steps. The process checks rest on /proc:
 * statAfterName() parses it, isProcessAlive() reads the state and isListedProcessAlive() adds the
 * start time. Limits pass through underLoad(), so they grow on a busy machine. ScopedEnv and
 * MessageCapture change state of the whole process and put it back when destroyed.
 */
#include "support/TestSupport.h"

#include "common/AppPaths.h"
#include "common/ChildProcess.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

using namespace Qt::StringLiterals;

namespace qel::test {
namespace {

// Qt's message handler is a plain function without an object to hold state, so the list and the
// previous handler are shared by the whole process.
QStringList &capturedMessages()
{
    static QStringList messages;
    return messages;
}

QtMessageHandler &chainedHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    capturedMessages().append(message);
    if (chainedHandler())
        chainedHandler()(type, context, message);
}

// The fields of /proc/<pid>/stat after the command name (the state first), which is in parentheses
// and may hold blanks; none when there is no such process.
QList<QByteArray> statAfterName(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray fields = stat.readAll();
    // The last parenthesis ends the name, since the name may hold one itself, as in "(a) b)".
    const qsizetype nameEnd = fields.lastIndexOf(')');
    return nameEnd < 0 ? QList<QByteArray>() : fields.mid(nameEnd + 1).simplified().split(' ');
}

// A line of a pid file, "<pid>" or "<pid> <start time>" (field 22 of /proc/<pid>/stat): with the
// start time, alive only while that id is still the process that wrote it, not a later one given
// the same id.
bool isListedProcessAlive(const QString &line)
{
    // The list starts at field 3, the state, so field 22 stands at index 22 - 3 = 19.
    constexpr qsizetype kStartAfterName = 19;
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    const qint64 pid = words.value(0).toLongLong();
    if (!isProcessAlive(pid))
        return false;
    return words.size() < 2 || statAfterName(pid).value(kStartAfterName) == words.at(1).toLatin1();
}

} // namespace

RefusingAddress::RefusingAddress()
{
    m_socket.bind(QHostAddress::LocalHost, 0);
}

QString RefusingAddress::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_socket.localPort());
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds bound)
{
    // A window of 500 ms stays 500 ms, while a limit of 20 s may grow.
    const std::chrono::milliseconds limit = bound < kShortestLimit ? bound : underLoad(bound);
    return QTest::qWaitFor(condition, int(limit.count()));
}

QString fakeToolsFolder()
{
    return qEnvironmentVariable("QEL_TEST_FAKES") + u"/bin"_s;
}

QString fakeTool(const QString &name)
{
    return fakeToolsFolder() + u'/' + name;
}

bool isProcessAlive(qint64 pid)
{
    const QList<QByteArray> fields = statAfterName(pid);
    // No fields means no such process, which the default turns into the state of a dead one.
    const QByteArray state = fields.value(0, "X");
    return state != "Z" && state != "X";
}

std::chrono::milliseconds underLoad(std::chrono::milliseconds bound)
{
    // Beyond this the machine is too busy for any bound: a wait that long is a fault.
    constexpr double kMostStretch = 8.0;
    QFile loadavg(u"/proc/loadavg"_s);
    const double load = loadavg.open(QIODevice::ReadOnly) ? loadavg.readLine().split(' ').value(0).toDouble() : 0.0;
    // hardware_concurrency() may return 0 when it cannot tell, which must not become the divisor.
    const double cores = std::max(1U, std::thread::hardware_concurrency());
    // On 4 cores, a load of 12 turns 20 s into 60 s, a load of 2 leaves it at 20 s, and a load of
    // 64 stops at the cap, 160 s.
    return std::chrono::milliseconds(qint64(double(bound.count()) * std::clamp(load / cores, 1.0, kMostStretch)));
}

bool waitForExit(qint64 pid, std::chrono::milliseconds bound)
{
    // Without a descriptor, as when the process is already gone, the answer is a single check with
    // no wait.
    const int pidfd = pid > 0 ? int(::syscall(SYS_pidfd_open, pid_t(pid), 0)) : -1;
    if (pidfd < 0)
        return !isProcessAlive(pid);
    {
        // Readable once the process has ended, reaped or not.
        QSocketNotifier ended(qintptr(pidfd), QSocketNotifier::Read);
        // The inner block destroys the notifier before the descriptor it watches is closed.
        QEventLoop loop;
        QObject::connect(&ended, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        QTimer::singleShot(underLoad(bound), &loop, &QEventLoop::quit);
        if (isProcessAlive(pid))
            loop.exec();
    }
    ::close(pidfd);
    // The process decides the result, not whether the timer or the notifier ended the loop.
    return !isProcessAlive(pid);
}

bool waitForExitsIn(const QString &pidFile, std::chrono::milliseconds bound)
{
    return waitUntil([&pidFile] { return noProcessAliveIn(pidFile); }, bound);
}

bool awaitExit(ChildProcess &child, std::chrono::milliseconds bound)
{
    const std::chrono::milliseconds stretched = underLoad(bound);
    // The task's own bound ends it: the outer one only catches a task that never resumes.
    return awaitTask(child.waitForFinished(stretched), stretched + kDefaultBound);
}

qint64 pidInFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed().split(' ').value(0).toLongLong() : 0;
}

QStringList fileLines(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                          : QStringList();
}

QStringList overlappingSteps(const QString &record)
{
    QStringList overlaps;
    QHash<QString, QHash<QString, QString>> running; // folder → pid → step
    for (const QString &line : fileLines(record)) {
        // Blanks are kept as empty words, so joining the words from the fourth on gives back a
        // path that holds blanks.
        const QStringList words = line.split(u' ');
        if (words.size() < 4)
            continue;
        // The canonical path brings a folder reached through a symbolic link under the same key.
        // It is empty for a path that does not exist, so the folders must still be there when the
        // record is read.
        const QString folder = QFileInfo(AppPaths::workingCopyAround(words.mid(3).join(u' '))).canonicalFilePath();
        QHash<QString, QString> &inFolder = running[folder];
        if (words.at(0) == "end"_L1) {
            inFolder.remove(words.at(1));
            continue;
        }
        // After "start 7 install /p", the line "start 9 build /p" gives "build beside install in
        // /p". A step that meets two others gives two entries.
        for (const QString &other : std::as_const(inFolder))
            overlaps.append(words.at(2) + u" beside "_s + other + u" in "_s + folder);
        inFolder.insert(words.at(1), words.at(2));
    }
    return overlaps;
}

QStringList withBackupTimesHidden(QStringList lines)
{
    // The optional counter is part of the match, or a "-2" would be left behind the placeholder.
    static const QRegularExpression time(u"\\.qel/backup/\\d{8}-\\d{6}(?:-\\d+)?"_s);
    for (QString &line : lines)
        line.replace(time, u".qel/backup/<time>"_s);
    return lines;
}

bool noProcessAliveIn(const QString &pidFile)
{
    // A missing or empty file counts as nobody alive, so a caller first makes sure that the tool
    // has written its id.
    const QStringList pids = fileLines(pidFile);
    return std::none_of(pids.cbegin(), pids.cend(), isListedProcessAlive);
}

// The members are set in the order the class declares them: the name first, as the other two look
// it up, and the old value before the body overwrites it.
ScopedEnv::ScopedEnv(QByteArray name, const QByteArray &value)
    : m_name(std::move(name)), m_old(qgetenv(m_name.constData())), m_had(qEnvironmentVariableIsSet(m_name.constData()))
{
    qputenv(m_name.constData(), value);
}

ScopedEnv::~ScopedEnv()
{
    // A variable that was set but empty is put back as empty, not removed.
    if (m_had)
        qputenv(m_name.constData(), m_old);
    else
        qunsetenv(m_name.constData());
}

MessageCapture::MessageCapture()
{
    // One capture may live at a time: a second would empty the first one's list and store
    // captureMessage as its own next handler, which would then call itself without end.
    capturedMessages().clear();
    chainedHandler() = qInstallMessageHandler(captureMessage);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(chainedHandler());
    chainedHandler() = nullptr;
}

QStringList MessageCapture::messages() const
{
    return capturedMessages();
}

bool MessageCapture::contains(const QString &text) const
{
    for (const QString &message : capturedMessages()) {
        if (message.contains(text))
            return true;
    }
    return false;
}

} // namespace qel::test
