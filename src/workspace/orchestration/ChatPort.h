#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qel {

// What the run actions and the poll loop use of the project's chat.
class ChatPort
{
public:
    virtual ~ChatPort() = default;

    virtual bool busy() const = 0;
    virtual QString phase() const = 0;
    // The paths the last request wrote, and how many times that list was replaced so far: a reader
    // that saw the same number has seen these paths.
    virtual QStringList lastChangedPaths() const = 0;
    virtual quint64 changedPathsRequest() const = 0;
    // Those paths were written by a repair request, not by an ordinary reply.
    virtual bool lastChangesRepaired() const = 0;
    // A product plan waits for the user's approval.
    virtual bool awaitsPlanApproval() const = 0;

    virtual void observeBuildStatus(const QString &status, const std::optional<QString> &logsTail,
                                    const QStringList &errors = {}, int attempt = 0, int maxAttempts = 0) = 0;
    virtual void pushActivity(const QString &text, const QString &kind) = 0;
    // A finished line of the workspace's own, role "assistant".
    virtual void appendAssistantLine(const QString &text) = 0;
    // A finished line of the workspace's own, role "activity".
    virtual void appendActivityLine(const QString &text) = 0;
    // Stops the request in flight; nothing when idle.
    virtual void stop() = 0;
};

} // namespace qel
