#pragma once

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace qel {

class APIClient;
class AppState;
class AuthStore;
class EmptyStateView;
class NewProjectSheet;
class ProjectListView;
class ProjectsStore;

// The project list: the signed-in user's projects, a row opens one; sign-out; and the creation
// of a new project from a description in the new-project sheet. Each screen owns a new, empty
// store and loads it when first shown. A failed load says why where the list would be (or under
// the earlier list) and offers Retry.
class ProjectsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProjectsView)

public:
    ProjectsView(AuthStore &auth, AppState &appState, APIClient &api, QWidget *parent = nullptr);

    ProjectsStore &store() const { return *m_store; }
    NewProjectSheet &newProjectSheet() const { return *m_sheet; }

    void showNewProjectSheet();
    // Creates a project from the sheet's description; on success closes the sheet, empties it
    // and opens the project with the trimmed description as its first prompt.
    QCoro::Task<> createFromPrompt();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildRail();
    QWidget *buildMainColumn();
    QWidget *buildHeader(QWidget *parent);
    QWidget *buildPromptCard(QWidget *parent);
    QWidget *buildContent(QWidget *parent);
    QWidget *buildStatusRow(QWidget *parent);

    QCoro::Task<> refreshAndLoad();
    void retryLoad();
    void openRow(int row);
    void showAccount();
    void showContent();

    AuthStore &m_auth;
    AppState &m_appState;
    ProjectsStore *m_store;
    NewProjectSheet *m_sheet;
    // The kind asked of the service; nothing on this screen sets one.
    const QString m_framework;
    bool m_started = false;

    QLabel *m_account = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loading = nullptr;
    EmptyStateView *m_empty = nullptr;
    EmptyStateView *m_failed = nullptr;
    ProjectListView *m_list = nullptr;
    QWidget *m_statusRow = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_retry = nullptr;
};

} // namespace qel
