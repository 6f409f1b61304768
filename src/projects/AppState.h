#pragma once

#include "service/ProjectItem.h"

#include <QObject>
#include <QString>

#include <optional>

namespace qel {

// Which project the main window has open, and the first prompt a project created from a prompt
// still has to send. One instance for the life of the application, on the main thread.
// Every assignment is announced, also one that keeps the value.
class AppState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppState)

public:
    explicit AppState(QObject *parent = nullptr);

    const std::optional<ProjectItem> &selectedProject() const { return m_selectedProject; }
    const std::optional<QString> &pendingBootstrapPrompt() const { return m_pendingBootstrapPrompt; }

    // Every caller states the prompt: std::nullopt when the project was not created from one.
    void openProject(const ProjectItem &project, const std::optional<QString> &bootstrapPrompt);
    void closeProject();
    // Hands the pending prompt over once.
    std::optional<QString> consumeBootstrapPrompt();

Q_SIGNALS:
    void selectedProjectChanged();
    void pendingBootstrapPromptChanged();

private:
    void setSelectedProject(const std::optional<ProjectItem> &project);
    void setPendingBootstrapPrompt(const std::optional<QString> &prompt);

    std::optional<ProjectItem> m_selectedProject;
    std::optional<QString> m_pendingBootstrapPrompt;
};

} // namespace qel
