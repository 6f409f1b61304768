#include "app/RootView.h"

#include "common/UrlOpener.h"
#include "projects/AppState.h"
#include "projects/LoginView.h"
#include "projects/ProjectsView.h"
#include "service/AuthStore.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/window/WorkspaceView.h"

#include <QApplication>
#include <QBoxLayout>

namespace qel {

RootView::RootView(AuthStore &auth, AppState &appState, APIClient &api, DetachedUploads &uploads, UrlOpener &urls,
                   QWidget *parent)
    : QWidget(parent), m_auth(auth), m_appState(appState), m_api(api), m_uploads(uploads), m_urls(urls),
      m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(&m_auth, &AuthStore::isAuthenticatedChanged, this, &RootView::switchScreen);
    connect(&m_appState, &AppState::selectedProjectChanged, this, &RootView::switchScreen);
    switchScreen();
}

RootView::Choice RootView::choose() const
{
    if (!m_auth.isAuthenticated())
        return {Choice::Screen::SignIn, std::nullopt};
    if (const auto &project = m_appState.selectedProject())
        return {Choice::Screen::Workspace, project};
    return {Choice::Screen::Projects, std::nullopt};
}

void RootView::switchScreen()
{
    if (m_quitting)
        return;
    const Choice choice = choose();
    if (m_shown == choice)
        return;
    m_shown = choice;
    const bool overWork = m_current && m_workedIn;
    if (m_current) {
        // The old screen may be the sender of this change (a back button): it goes once the
        // change has unwound.
        m_layout->removeWidget(m_current);
        m_current->hide();
        m_current->deleteLater();
    }
    // Deferred deletions run in the order they were asked for: the view goes before its workspace.
    if (m_workspace) {
        // Signed out with the e-mail kept: the session ended without the user leaving it.
        if (!m_auth.isAuthenticated() && !m_auth.email().isEmpty())
            keepDraftOf(*m_workspace);
        m_workspace->deleteLater();
    }
    m_current = makeScreen(choice, overWork);
    watchForWork();
    m_layout->addWidget(m_current);
    m_current->show();
    if (choice.screen != Choice::Screen::SignIn)
        m_keptDraft.reset();
}

void RootView::watchForWork()
{
    m_workedIn = false;
    qApp->installEventFilter(this);
}

bool RootView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) {
        // Anywhere in the window or what opens over it: the keys of a user typing where no box has
        // the focus go on into the box that comes next all the same.
        for (const QObject *object = watched; object; object = object->parent()) {
            if (object == window()) {
                m_workedIn = true;
                // Once is enough: the rest of the screen's input passes no longer through here.
                qApp->removeEventFilter(this);
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RootView::keepDraftOf(const Workspace &workspace)
{
    // A prompt whose request met the end of the session may still be under way: it goes with the
    // workspace before it can come back into the composer.
    const ChatStore &chat = workspace.chat();
    const QString text = chat.draft().trimmed().isEmpty() ? chat.promptUnderWay() : chat.draft();
    m_keptDraft = KeptDraft{workspace.project().id(), m_auth.email(), text};
}

void RootView::restoreKeptDraft(const Choice &choice)
{
    if (m_keptDraft && m_keptDraft->projectId == choice.project->id() && m_keptDraft->email == m_auth.email())
        m_workspace->chat().setDraft(m_keptDraft->text);
}

void RootView::closeForQuit()
{
    m_quitting = true;
    if (m_current) {
        m_layout->removeWidget(m_current);
        // Hidden first: a workspace screen leaves its project on hiding.
        m_current->hide();
        delete m_current;
    }
    delete m_workspace;
}

QWidget *RootView::makeScreen(const Choice &choice, bool overWork)
{
    switch (choice.screen) {
    case Choice::Screen::SignIn:
        return new LoginView(m_auth, overWork ? LoginView::Replaced::Work : LoginView::Replaced::Nothing, this);
    case Choice::Screen::Workspace: {
        m_workspace = new Workspace(
            *choice.project, m_api, m_uploads, [appState = &m_appState] { return appState->consumeBootstrapPrompt(); },
            this);
        restoreKeptDraft(choice);
        auto *view = new WorkspaceView(*m_workspace, this);
        connect(view, &WorkspaceView::closeRequested, &m_appState, &AppState::closeProject);
        connect(view, &WorkspaceView::openFolderRequested, this, [this, view](const QUrl &folder) {
            if (!m_urls.open(folder))
                view->folderNotOpened();
        });
        return view;
    }
    case Choice::Screen::Projects:
        break;
    }
    return new ProjectsView(m_auth, m_appState, m_api, this);
}

} // namespace qel
