#include "app/QELApp.h"

#include "app/AppCrashGuard.h"
#include "app/MainWindow.h"
#include "app/SettingsView.h"
#include "environment/ProcessSupervisor.h"
#include "projects/AppState.h"
#include "service/APIClient.h"
#include "service/AuthStore.h"

#include <QCoreApplication>

namespace qel {

QELApp::QELApp(AlertPresenter &alerts, UrlOpener &urls, QObject *parent)
    : QObject(parent), m_alerts(alerts), m_auth(new AuthStore(this)), m_appState(new AppState(this)),
      m_window(std::make_unique<MainWindow>(*m_auth, *m_appState, APIClient::shared(), alerts, urls))
{
    connect(m_window.get(), &MainWindow::settingsRequested, this, &QELApp::showSettings);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QELApp::willTerminate);
}

QELApp::~QELApp() = default;

void QELApp::launch()
{
    AppCrashGuard::install(m_alerts);
    m_window->show();
}

void QELApp::showSettings()
{
    if (!m_settings) {
        m_settings = std::make_unique<SettingsView>(*m_auth);
        // Closing the main window alone ends the application.
        m_settings->setAttribute(Qt::WA_QuitOnClose, false);
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void QELApp::willTerminate()
{
    ProcessSupervisor::shared().stopAll();
}

} // namespace qel
