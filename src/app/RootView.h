#pragma once

#include "service/ProjectItem.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace qel {

class APIClient;
class AppState;
class AuthStore;
class DetachedUploads;
class UrlOpener;
class Workspace;

// Hosts the one screen of the main window, chosen from the session and the open project: the
// sign-in screen while signed out, else the open project's workspace, else the project list.
// A screen is made when it is chosen and destroyed when another replaces it; a change that
// chooses the same screen keeps it, with whatever was typed into it. An open project's Workspace
// is made with its screen and goes right after it. When the session ends by itself (the service no
// longer knows it), what the project's composer held, or the prompt whose request met the end,
// waits for a sign-in of the same account and goes back into the reopened project's composer.
// A sign-in screen that replaces a screen the user pressed a key or a button at (in the window or
// in what opened over it) came in front of the user's work, and holds the keys (LoginView).
class RootView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RootView)

public:
    RootView(AuthStore &auth, AppState &appState, APIClient &api, DetachedUploads &uploads, UrlOpener &urls,
             QWidget *parent = nullptr);

    QWidget *currentScreen() const { return m_current; }
    // At quit: the screen goes now, and the open project's workspace with it, while the event loop
    // still turns to end the work they cancel. No screen follows.
    void closeForQuit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Choice {
        enum class Screen { SignIn, Projects, Workspace };
        Screen screen;
        std::optional<ProjectItem> project; // the workspace's project

        friend bool operator==(const Choice &, const Choice &) = default;
    };

    // What the composer of a project left when its session ended held, for the same account.
    struct KeptDraft {
        QString projectId;
        QString email;
        QString text;
    };

    Choice choose() const;
    void switchScreen();
    QWidget *makeScreen(const Choice &choice, bool overWork);
    // Until the user presses a key or a button while the screen is shown.
    void watchForWork();
    // Keeps what the composer of a workspace that goes as its session ended would give back.
    void keepDraftOf(const Workspace &workspace);
    void restoreKeptDraft(const Choice &choice);

    AuthStore &m_auth;
    AppState &m_appState;
    APIClient &m_api;
    DetachedUploads &m_uploads;
    UrlOpener &m_urls;
    QVBoxLayout *m_layout;
    std::optional<Choice> m_shown;
    QPointer<QWidget> m_current;
    QPointer<Workspace> m_workspace;
    std::optional<KeptDraft> m_keptDraft;
    bool m_workedIn = false; // while the shown screen was shown
    bool m_quitting = false;
};

} // namespace qel
