#pragma once

#include <QMainWindow>

class QAction;

namespace qel {

class APIClient;
class AlertPresenter;
class AppState;
class AuthStore;
class DetachedUploads;
class RootView;
class UrlOpener;

// The one main window: the root of the screens, in the dark theme, at least 1100 by 700, with
// the "Qel" menu. It opens larger than that where the screen has room, centred on the screen.
// When it is first shown it installs the crash guard, starts the update check and runs the
// session's start-up check.
class MainWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    MainWindow(AuthStore &auth, AppState &appState, APIClient &api, DetachedUploads &uploads, AlertPresenter &alerts,
               UrlOpener &urls, QWidget *parent = nullptr);

    static constexpr QSize minimumWindowSize{1100, 700};
    static constexpr QSize preferredWindowSize{1440, 900};
    // The first size on a screen with that much room: the preferred size where it fits with a
    // margin around it, else what fits, never under the minimum.
    static QSize firstSize(const QSize &available);

    RootView &rootView() const { return *m_root; }
    QAction &backToProjectsAction() const { return *m_backToProjects; }
    QAction &signOutAction() const { return *m_signOut; }
    QAction &settingsAction() const { return *m_settings; }
    QAction &quitAction() const { return *m_quit; }

Q_SIGNALS:
    void settingsRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildMenus();
    void placeOnScreen();

    AuthStore &m_auth;
    AppState &m_appState;
    AlertPresenter &m_alerts;
    UrlOpener &m_urls;
    RootView *m_root;
    QAction *m_backToProjects = nullptr;
    QAction *m_signOut = nullptr;
    QAction *m_settings = nullptr;
    QAction *m_quit = nullptr;
    bool m_appeared = false;
};

} // namespace qel
