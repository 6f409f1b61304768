#pragma once

#include "workspace/chat/ChatCallbacks.h"
#include "workspace/chat/RepairPrompts.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace qel {

class FilesStore;

// What the repair agents need of the open project's chat: repair narration and the one-issue AI
// repair request.
class RepairChat
{
public:
    virtual ~RepairChat() = default;

    // An entry of kind "fix" in the activity feed.
    virtual void pushActivity(const QString &text) = 0;
    // A transcript line of role "activity".
    virtual void appendActivityLine(const QString &text) = 0;
    // True when the request changed the project's files.
    virtual QCoro::Task<bool> fixSingleIssue(RepairPrompts::SingleIssue fix, FilesStore &files,
                                             ChatCallbacks callbacks) = 0;

protected:
    RepairChat() = default;
    RepairChat(const RepairChat &) = default;
    RepairChat &operator=(const RepairChat &) = default;
};

} // namespace qel
