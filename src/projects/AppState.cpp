/*
 * Holds the open project and a prompt waiting for it; changes pass through two setters that store
 * first and then signal.
 */
#include "projects/AppState.h"

namespace qel {

AppState::AppState(QObject *parent) : QObject(parent) {}

void AppState::openProject(const ProjectItem &project, const std::optional<QString> &bootstrapPrompt)
{
    // The project's signal goes out before the prompt is replaced, so a directly connected slot
    // still sees the previous prompt.
    setSelectedProject(project);
    setPendingBootstrapPrompt(bootstrapPrompt);
}

void AppState::closeProject()
{
    setSelectedProject(std::nullopt);
    setPendingBootstrapPrompt(std::nullopt);
}

std::optional<QString> AppState::consumeBootstrapPrompt()
{
    // Copied before the clearing, so a second call returns none.
    std::optional<QString> prompt = m_pendingBootstrapPrompt;
    setPendingBootstrapPrompt(std::nullopt);
    return prompt;
}

void AppState::setSelectedProject(const std::optional<ProjectItem> &project)
{
    m_selectedProject = project;
    Q_EMIT selectedProjectChanged();
}

void AppState::setPendingBootstrapPrompt(const std::optional<QString> &prompt)
{
    m_pendingBootstrapPrompt = prompt;
    Q_EMIT pendingBootstrapPromptChanged();
}

} // namespace qel
