// Every test case gets its own empty HOME and its own Keychain service, also when several cases share
// a process; the process gets the offscreen platform and a message handler that fails the test when a
// child process is destroyed while still running.
#include "service/KeychainStoreTesting.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#ifdef QEL_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

QtMessageHandler previousHandler = nullptr;

void failOnRunningProcessDestroyed(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1StringView("Destroyed while process")))
        ADD_FAILURE() << "A QProcess was destroyed while still running: " << message.toStdString();
    previousHandler(type, context, message);
}

bool setHome(const QTemporaryDir &home)
{
    if (!home.isValid())
        return false;
    const QByteArray homePath = home.path().toUtf8();
    qputenv("HOME", homePath);
    qputenv("XDG_CONFIG_HOME", homePath + "/.config");
    qputenv("XDG_DATA_HOME", homePath + "/.local/share");
    qputenv("XDG_CACHE_HOME", homePath + "/.cache");
    return true;
}

QString temporaryHomeTemplate()
{
    return QDir::tempPath() + QLatin1StringView("/qel-test-home-XXXXXX");
}

// A fresh HOME (with its XDG folders) and Keychain service for each case, removed after it, so a
// case never finds what an earlier case of the same process left: working copies, settings, items.
class FreshHomePerTest final : public ::testing::EmptyTestEventListener
{
public:
    explicit FreshHomePerTest(const QTemporaryDir &processHome) : m_processHome(processHome) {}

    void OnTestStart(const ::testing::TestInfo &) override
    {
        m_caseHome = std::make_unique<QTemporaryDir>(temporaryHomeTemplate());
        if (!setHome(*m_caseHome))
            ADD_FAILURE() << "cannot create a temporary HOME";
        // Tests never touch the user's own items, nor those of another case or process: what an
        // earlier case still had queued for the keyring is done first. Each case starts with a
        // keyring that has refused nothing.
        qel::KeychainStore::Testing::reset();
        qel::KeychainStore::Testing::setService(
            qel::KeychainStore::Testing::defaultService() + QLatin1StringView(".test-")
            + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') + QString::number(++m_cases));
    }

    void OnTestEnd(const ::testing::TestInfo &) override
    {
        // Objects a case let go with deleteLater() go while its HOME is still there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setHome(m_processHome);
        m_caseHome.reset();
    }

private:
    const QTemporaryDir &m_processHome;
    std::unique_ptr<QTemporaryDir> m_caseHome;
    int m_cases = 0;
};

// Work a case left on the thread pool (a tool's lookup that outlived its case on a busy machine)
// ends, and what awaits it resumes and ends too, before the application goes.
void finishPooledWork()
{
    const QDeadlineTimer deadline(std::chrono::minutes(1));
    QThreadPool &pool = *QThreadPool::globalInstance();
    do {
        pool.waitForDone(int(deadline.remainingTime()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    } while (pool.activeThreadCount() > 0 && !deadline.hasExpired());
}

} // namespace

int main(int argc, char *argv[])
{
    ::testing::InitGoogleTest(&argc, argv);
    std::signal(SIGPIPE, SIG_IGN);

    // The process has a HOME of its own too, for what Qt reads once at start and for what
    // outlives the cases.
    const QTemporaryDir processHome(temporaryHomeTemplate());
    if (!setHome(processHome)) {
        std::fprintf(stderr, "cannot create a temporary HOME\n");
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QStandardPaths::setTestModeEnabled(true);
    TestApplication app(argc, argv);
    previousHandler = qInstallMessageHandler(failOnRunningProcessDestroyed);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest(processHome));
    const int result = RUN_ALL_TESTS();
    // Let objects scheduled with deleteLater() go before the application does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    finishPooledWork();
    return result;
}
