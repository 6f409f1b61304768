#pragma once

#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QWidget;

namespace qel {

class AlertPresenter;
class AppState;
class AuthStore;
class DetachedUploads;
class FocusRing;
class MainWindow;
class SettingsView;
class UrlOpener;

// The composition root: the session store, the app state and the owner of uploads that outlive
// their workspace for the life of the application, the keyboard's focus ring, the main window and
// the settings window. The alerts and the URL opener must outlive it. A quit first closes the open
// workspace, stops the builds and ends the children, then waits for those uploads (at most as long
// as a request may take) and for the children to go, so that the work they end finishes before
// the program does.
class QELApp final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QELApp)

public:
    QELApp(AlertPresenter &alerts, UrlOpener &urls, QObject *parent = nullptr);
    ~QELApp() override;

    AuthStore &auth() const { return *m_auth; }
    AppState &appState() const { return *m_appState; }
    DetachedUploads &uploads() const { return *m_uploads; }
    FocusRing &focusRing() const { return *m_focusRing; }
    MainWindow &mainWindow() const { return *m_window; }
    // Absent until first asked for.
    SettingsView *settingsWindow() const { return m_settings.get(); }

    // Makes the program the reaper of what its children leave behind, installs the crash guard
    // and shows the main window.
    void launch();
    void showSettings();
    // Brings the main window to the front, as asked by a later start of the program; not while
    // the program winds down.
    void showMainWindow();

    // Before the process ends: the local agents are told to stop, and nothing the program started
    // outlives it.
    static void willTerminate();
    // While the quit winds down: the projects whose last changes are still on their way to the
    // service, and how long the rest may take at most.
    SingleInstance::Ending ending() const;

Q_SIGNALS:
    // The quit began: the windows are about to hide while the work they end finishes.
    void windingDown();

protected:
    // Holds a quit back until the work it ends has wound down; takes Control+Q from every window.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void quitFromAnyWindow();
    QCoro::Task<> windDownThenQuit();
    static QCoro::Task<> childrenGone();
    void placeOverMainWindow(QWidget &window) const;
    void saySessionNotRemembered();
    void hideWindows();
    void rememberTitle();

    AlertPresenter &m_alerts;
    AuthStore *m_auth;
    AppState *m_appState;
    DetachedUploads *m_uploads;
    FocusRing *m_focusRing;
    bool m_windingDown = false;
    bool m_mayQuit = false;
    // The bound of what the wind-down does now; none while it waits for the user's answer.
    std::optional<QDeadlineTimer> m_windDownBound;
    QHash<QString, QString> m_titles; // of the projects opened, by id
    // Members are destroyed before this object's children, so the windows go before the stores.
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<SettingsView> m_settings;
};

} // namespace qel
