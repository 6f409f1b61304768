// Every test process gets its own empty HOME, its own Keychain service, the offscreen platform and
// a message handler that fails the test when a child process is destroyed while still running.
#include "service/KeychainStoreTesting.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#ifdef QEL_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <csignal>
#include <cstdio>

namespace {

QtMessageHandler previousHandler = nullptr;

void failOnRunningProcessDestroyed(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1StringView("Destroyed while process")))
        ADD_FAILURE() << "A QProcess was destroyed while still running: " << message.toStdString();
    previousHandler(type, context, message);
}

} // namespace

int main(int argc, char *argv[])
{
    ::testing::InitGoogleTest(&argc, argv);
    std::signal(SIGPIPE, SIG_IGN);

    QTemporaryDir home(QDir::tempPath() + QLatin1StringView("/qel-test-home-XXXXXX"));
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot create a temporary HOME\n");
        return 1;
    }
    const QByteArray homePath = home.path().toUtf8();
    qputenv("HOME", homePath);
    qputenv("XDG_CONFIG_HOME", homePath + "/.config");
    qputenv("XDG_DATA_HOME", homePath + "/.local/share");
    qputenv("XDG_CACHE_HOME", homePath + "/.cache");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QStandardPaths::setTestModeEnabled(true);
    // Tests never touch the user's own items, nor those of a test running in parallel.
    qel::KeychainStore::Testing::setService(qel::KeychainStore::Testing::defaultService() + QLatin1StringView(".test-")
                                            + QString::number(QCoreApplication::applicationPid()));
    TestApplication app(argc, argv);
    previousHandler = qInstallMessageHandler(failOnRunningProcessDestroyed);
    const int result = RUN_ALL_TESTS();
    // Let objects scheduled with deleteLater() go before the application does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return result;
}
