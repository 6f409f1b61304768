/*
 * Follows an exception through the crash guard: the report composed from it, the note written to a
 * private folder, the copy on standard error and the alert queued for the event loop. Tests within
 * this process throw and report an exception themselves, each with a runtime folder of its own.
 * Whatever would end the process or needs an application's loop runs in a separate probe program
 * instead, and is judged by its exit status, its output and the note it leaves behind.
 */
#include "app/AppCrashGuard.h"

#include "support/AppFakes.h"
#include "support/TestSupport.h"

#include "common/FileIO.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <exception>
#include <stdexcept>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Read and write for the owner and nothing for anyone else, mode 0600; the folder's value adds the
// execute bit, without which a directory cannot be entered.
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kPrivateFolder = kOwnerOnly | QFileDevice::ExeOwner;
// The probe's exit code after Continue. It differs from the 0 expected after Quit, so the two
// endings cannot be mistaken for each other.
constexpr int kContinuedExitCode = 3;

// The alert's text up to the reason; the tests append the reason they expect.
const QString kAlertIntro =
    u"The app stayed open. Save your work, then continue — or quit and reopen if the UI looks wrong.\n\n"_s;

// Numbered from 0, so frames(12) is exactly the beginning of frames(14).
QStringList frames(int count)
{
    QStringList stack;
    for (int i = 0; i < count; ++i)
        stack.append(u"frame %1"_s.arg(i));
    return stack;
}

// QFileInfo also reports what the current user may do, as separate flags. They are masked out
// here: a file of mode 0600 may come back as 0x6600, and only 0x6000 of that compares equal to
// kOwnerOnly.
QFileDevice::Permissions ownPermissions(const QString &path)
{
    return QFileInfo(path).permissions()
           & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
              | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
              | QFileDevice::ExeOther);
}

// A note that cannot be read gives an empty string, so the checks on how it begins fail rather
// than crash.
QString readText(const QString &path)
{
    const auto bytes = FileIO::readWhole(path, 1 << 20);
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

// Points the runtime folder at a private temporary one for the duration of a test.
class PrivateRuntimeFolder
{
public:
    PrivateRuntimeFolder()
    {
        QFile::setPermissions(m_folder.path(), kPrivateFolder);
        m_previous = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_folder.path().toUtf8());
    }
    // The variable is put back in the destructor's body, which runs before the member folder is
    // removed, so it does not name a deleted folder in between.
    ~PrivateRuntimeFolder() { qputenv("XDG_RUNTIME_DIR", m_previous); }
    // Not copyable: each copy would put the environment back when it ended, the first of them
    // while another was still in use.
    PrivateRuntimeFolder(const PrivateRuntimeFolder &) = delete;
    PrivateRuntimeFolder &operator=(const PrivateRuntimeFolder &) = delete;

    QString path() const { return m_folder.path(); }
    QString note() const { return m_folder.filePath(u"qel-last-crash.txt"_s); }

private:
    QTemporaryDir m_folder;
    QByteArray m_previous;
};

// The guard installs once per process: every test here shares the one presenter it holds.
class AppCrashGuardTest : public ::testing::Test
{
protected:
    static ScriptedAlertPresenter &alerts()
    {
        // Static because the guard goes on using the presenter of the first install after the test
        // that made it has ended.
        static ScriptedAlertPresenter presenter;
        return presenter;
    }

    void SetUp() override
    {
        // Only the first call in the process takes effect, so what an earlier test left in the
        // presenter has to be cleared here.
        AppCrashGuard::install(alerts());
        alerts().shown.clear();
        alerts().answer = 0;
    }

    // An alert still queued must not reach the next test.
    void TearDown() override { QCoreApplication::sendPostedEvents(); }

    // Throws the exception by its static type, so the type named in the report is the one given by
    // the caller. The report has to be made inside the handler, as there is a current exception
    // only there.
    template <typename Exception>
    void report(Exception exception)
    {
        try {
            throw exception;
        } catch (...) {
            EXPECT_TRUE(AppCrashGuard::reportCurrentException());
        }
    }

    // As a member it is built before SetUp runs, so the environment already names the private
    // folder when the guard is installed or reports.
    PrivateRuntimeFolder runtime;
};

// exitCode means something only when status is NormalExit, so the tests check the status first or
// rely on it alone.
struct ProbeRun {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the probe to its end and collects its output. The wait is bounded, and a probe still
// running after it is killed and waited for, so that a hanging one fails the test without
// outliving it.
ProbeRun runProbe(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(QEL_CRASH_GUARD_PROBE), arguments);
    EXPECT_TRUE(probe.waitForStarted());
    EXPECT_TRUE(waitUntil([&probe] { return probe.state() == QProcess::NotRunning; }, underLoad(kExitBound)));
    if (probe.state() != QProcess::NotRunning) {
        probe.kill();
        probe.waitForFinished();
    }
    return {probe.exitStatus(), probe.exitCode(), QString::fromUtf8(probe.readAllStandardOutput()),
            QString::fromUtf8(probe.readAllStandardError())};
}

// Sends the probe's note to the test's folder, and uses Qt's offscreen platform so that the probe
// needs no display.
QProcessEnvironment probeEnvironment(const PrivateRuntimeFolder &runtime)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    return environment;
}

} // namespace

TEST(AppCrashGuardReportTest, KeepsTheFirstTwelveStackEntries)
{
    // Of 14 entries, "frame 0" to "frame 11" are kept and the last two are dropped.
    EXPECT_EQ(AppCrashGuard::composeReport(u"std::runtime_error"_s, u"boom"_s, frames(14)),
              u"std::runtime_error: boom\n\n"_s + frames(12).join(u'\n'));
    // An empty reason becomes "Unknown", and the blank line stays even when no stack follows it.
    EXPECT_EQ(AppCrashGuard::composeReport(u"int"_s, QString(), {}), u"int: Unknown\n\n"_s);
    EXPECT_EQ(AppCrashGuard::composeReport(u"E"_s, u"two\nlines"_s, frames(1)), u"E: two\nlines\n\nframe 0"_s);
}

TEST_F(AppCrashGuardTest, AReportGoesToStandardErrorTheNoteAndTheAlert)
{
    ::testing::internal::CaptureStderr();
    // The reason holds markup to show that it reaches the note and the alert as it was thrown,
    // neither escaped nor stripped.
    report(std::runtime_error("disk <b>full</b>"));
    const QString standardError = QString::fromStdString(::testing::internal::GetCapturedStderr());

    EXPECT_EQ(AppCrashGuard::crashNotePath(), runtime.note());
    const QString note = readText(runtime.note());
    EXPECT_TRUE(note.startsWith(u"std::runtime_error: disk <b>full</b>\n\n"_s)) << note.toStdString();
    // Two line breaks follow the heading, and at most twelve stack entries need eleven between
    // them, 13 in all.
    EXPECT_LE(note.count(u'\n'), 2 + 11);
    EXPECT_EQ(ownPermissions(runtime.note()), kOwnerOnly);
    // Only the end is compared, since other output may have come before the report.
    EXPECT_TRUE(standardError.endsWith(note + u'\n')) << standardError.toStdString();

    // The alert comes later, from the event loop.
    EXPECT_TRUE(alerts().shown.isEmpty());
    ASSERT_TRUE(waitUntil([] { return !alerts().shown.isEmpty(); }));
    const Alert &alert = alerts().shown.constFirst();
    EXPECT_EQ(alert.message, u"Qel hit a recoverable error"_s);
    EXPECT_EQ(alert.informativeText, kAlertIntro + u"disk <b>full</b>"_s);
    EXPECT_EQ(alert.style, Alert::Style::Warning);
    EXPECT_EQ(alert.buttons, (QStringList{u"Continue"_s, u"Quit"_s}));
}

TEST_F(AppCrashGuardTest, AnExceptionWithoutReasonIsReportedAsUnknown)
{
    ::testing::internal::CaptureStderr();
    // An int carries no message, so the report has a type but no reason.
    report(42);
    ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(readText(runtime.note()).startsWith(u"int: Unknown\n\n"_s));
    ASSERT_TRUE(waitUntil([] { return !alerts().shown.isEmpty(); }));
    EXPECT_EQ(alerts().shown.constFirst().informativeText, kAlertIntro + u"Unknown"_s);
}

TEST_F(AppCrashGuardTest, ANewReportReplacesTheNoteAndKeepsItPrivate)
{
    // 0x6644 lets the group and others read the file, as mode 0644 does. The new note must not
    // take over these permissions along with the path.
    ASSERT_TRUE(FileIO::writeAtomically(runtime.note(), "an older crash", QFileDevice::Permissions(0x6644)));
    ::testing::internal::CaptureStderr();
    report(std::out_of_range("index 7"));
    ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(readText(runtime.note()).startsWith(u"std::out_of_range: index 7\n\n"_s));
    EXPECT_EQ(ownPermissions(runtime.note()), kOwnerOnly);
}

TEST_F(AppCrashGuardTest, ARuntimeFolderOthersCanWriteIsNotUsed)
{
    QTemporaryDir shared;
    QTemporaryDir temporary;
    // 0x7777 opens the folder to everyone, so another user could replace a note kept there.
    QFile::setPermissions(shared.path(), QFileDevice::Permissions(0x7777));
    QFile::setPermissions(temporary.path(), kPrivateFolder);
    const QByteArray previousTemporary = qgetenv("TMPDIR");
    // The fixture's own folder puts this variable back when the test ends; TMPDIR is not its
    // concern and is restored by hand below.
    qputenv("XDG_RUNTIME_DIR", shared.path().toUtf8());
    qputenv("TMPDIR", temporary.path().toUtf8());

    ::testing::internal::CaptureStderr();
    report(std::runtime_error("boom"));
    ::testing::internal::GetCapturedStderr();
    // Read while both variables still point at the test's folders, because the checks below need
    // the path that was chosen under them.
    const QString note = AppCrashGuard::crashNotePath();
    qputenv("TMPDIR", previousTemporary);

    EXPECT_FALSE(QFileInfo::exists(shared.filePath(u"qel-last-crash.txt"_s)));
    // The note falls back to the temporary folder, and the directory that holds it has to be as
    // private as the note.
    ASSERT_TRUE(note.startsWith(temporary.path() + u'/')) << note.toStdString();
    EXPECT_TRUE(readText(note).startsWith(u"std::runtime_error: boom"_s));
    EXPECT_EQ(ownPermissions(QFileInfo(note).path()), kPrivateFolder);
    EXPECT_EQ(ownPermissions(note), kOwnerOnly);
}

TEST_F(AppCrashGuardTest, ASecondInstallHasNoEffect)
{
    ScriptedAlertPresenter other;
    // Handlers of the test's own take the guard's place, so a second install that set anything
    // would be seen to replace them. Without a capture the lambda converts to a plain function
    // pointer, which can be compared.
    const std::terminate_handler ownTerminate = [] { std::abort(); };
    const std::terminate_handler guardTerminate = std::set_terminate(ownTerminate);
    const auto guardPipe = std::signal(SIGPIPE, SIG_DFL);

    AppCrashGuard::install(other);

    // set_terminate and signal return the handler they replace, so each call puts the guard's back
    // and checks in one go that the test's was still there.
    EXPECT_EQ(std::set_terminate(guardTerminate), ownTerminate);
    EXPECT_EQ(std::signal(SIGPIPE, guardPipe), SIG_DFL);
    ::testing::internal::CaptureStderr();
    report(std::runtime_error("boom"));
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(waitUntil([] { return !alerts().shown.isEmpty(); }));
    // The report went to the presenter of the first install, not to the one offered later.
    EXPECT_TRUE(other.shown.isEmpty());
}

TEST(AppCrashGuardProcessTest, ABrokenPipeReturnsAnErrorOnceTheGuardIsInstalled)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    const ProbeRun guarded = runProbe({u"pipe"_s, u"guarded"_s}, environment);
    EXPECT_EQ(guarded.status, QProcess::NormalExit);
    EXPECT_EQ(guarded.exitCode, 0);
    EXPECT_EQ(guarded.out, u"EPIPE\n"_s);

    // Without the guard the same write ends the process.
    const ProbeRun unguarded = runProbe({u"pipe"_s}, environment);
    // The default action of SIGPIPE kills the process before the write can return, so nothing is
    // printed and QProcess sees a crash.
    EXPECT_EQ(unguarded.status, QProcess::CrashExit);
    EXPECT_TRUE(unguarded.out.isEmpty());
}

TEST(AppCrashGuardProcessTest, AnExceptionFromASlotReachesTheGuardAndTheLoopGoesOn)
{
    PrivateRuntimeFolder runtime;
    const ProbeRun run = runProbe({u"slot"_s, u"continue"_s}, probeEnvironment(runtime));

    EXPECT_EQ(run.status, QProcess::NormalExit);
    // Reaching this exit code shows that the loop went on after the slot threw and the alert was
    // answered.
    EXPECT_EQ(run.exitCode, kContinuedExitCode);
    EXPECT_TRUE(run.out.contains(u"alert message: Qel hit a recoverable error\n"_s)) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(u"alert text: "_s + kAlertIntro + u"disk <b>full</b>\n"_s));
    EXPECT_TRUE(run.out.contains(u"alert buttons: Continue|Quit\n"_s));
    EXPECT_TRUE(run.out.endsWith(u"still running\n"_s));

    const QString note = readText(runtime.note());
    EXPECT_TRUE(note.startsWith(u"std::runtime_error: disk <b>full</b>\n\n"_s)) << note.toStdString();
    EXPECT_EQ(ownPermissions(runtime.note()), kOwnerOnly);
    // The same text has to be on standard error, with a line break after it.
    EXPECT_TRUE(run.err.contains(note + u'\n'));
}

TEST(AppCrashGuardProcessTest, QuitEndsTheApplicationNormally)
{
    PrivateRuntimeFolder runtime;
    const ProbeRun run = runProbe({u"slot"_s, u"quit"_s}, probeEnvironment(runtime));

    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains(u"alert buttons: Continue|Quit\n"_s));
    // Quit has to end the loop before the probe gets to the line it prints after Continue.
    EXPECT_FALSE(run.out.contains(u"still running"_s));
}

TEST(AppCrashGuardProcessTest, AnExceptionThatReachesTerminateIsReportedBeforeTheProcessEnds)
{
    PrivateRuntimeFolder runtime;
    const ProbeRun run = runProbe({u"terminate"_s}, probeEnvironment(runtime));

    // The process still dies abnormally; the guard adds a report on the way out and does not
    // rescue it. The note is complete by then, as it is read only after the probe has ended.
    EXPECT_EQ(run.status, QProcess::CrashExit);
    const QString note = readText(runtime.note());
    EXPECT_TRUE(note.startsWith(u"std::logic_error: nobody caught this\n\n"_s)) << note.toStdString();
    EXPECT_EQ(ownPermissions(runtime.note()), kOwnerOnly);
    EXPECT_TRUE(run.err.contains(note + u'\n'));
}
