#pragma once

#include <QObject>

#include <memory>

namespace qel {

class AlertPresenter;
class AppState;
class AuthStore;
class MainWindow;
class SettingsView;
class UrlOpener;

// The composition root: the session store and the app state for the life of the application,
// the main window and the settings window. The alerts and the URL opener must outlive it.
class QELApp final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QELApp)

public:
    QELApp(AlertPresenter &alerts, UrlOpener &urls, QObject *parent = nullptr);
    ~QELApp() override;

    AuthStore &auth() const { return *m_auth; }
    AppState &appState() const { return *m_appState; }
    MainWindow &mainWindow() const { return *m_window; }
    // Absent until first asked for.
    SettingsView *settingsWindow() const { return m_settings.get(); }

    // Makes the program the reaper of what its children leave behind, installs the crash guard
    // and shows the main window.
    void launch();
    void showSettings();

    // Before the process ends: the local agents are told to stop, and nothing the program started
    // outlives it.
    static void willTerminate();

private:
    AlertPresenter &m_alerts;
    AuthStore *m_auth;
    AppState *m_appState;
    // Members are destroyed before this object's children, so the windows go before the stores.
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<SettingsView> m_settings;
};

} // namespace qel
