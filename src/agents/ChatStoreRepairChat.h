#pragma once

#include "agents/RepairChat.h"

#include <QPointer>

namespace qel {

class ChatStore;

// The repair narration and requests of the open project's chat store. Does nothing once the
// store is gone.
class ChatStoreRepairChat final : public RepairChat
{
public:
    explicit ChatStoreRepairChat(ChatStore &chat);

    void pushActivity(const QString &text) override;
    void appendActivityLine(const QString &text) override;
    QCoro::Task<bool> fixSingleIssue(RepairPrompts::SingleIssue fix, FilesStore &files,
                                     ChatCallbacks callbacks) override;

private:
    QPointer<ChatStore> m_chat;
};

} // namespace qel
