/*
 * Forwards repair narration and fix requests to a chat store held by a guarded pointer, which
 * every call tests first.
 */
#include "agents/ChatStoreRepairChat.h"

#include "workspace/chat/ChatStore.h"

namespace qel {

ChatStoreRepairChat::ChatStoreRepairChat(ChatStore &chat) : m_chat(&chat) {}

void ChatStoreRepairChat::pushActivity(const QString &text)
{
    if (m_chat)
        m_chat->pushActivity(text, ChatActivity::fixKind);
}

void ChatStoreRepairChat::appendActivityLine(const QString &text)
{
    if (m_chat)
        m_chat->appendLine(ChatLine::make(ChatLine::activityRole, text));
}

QCoro::Task<bool> ChatStoreRepairChat::fixSingleIssue(RepairPrompts::SingleIssue fix, FilesStore &files,
                                                      ChatCallbacks callbacks)
{
    // With the store gone the answer is false, so FixAgent::fix() reports the issue as not
    // repaired.
    if (!m_chat)
        co_return false;
    // Named before the co_await (CONTRIBUTING.md).
    QCoro::Task<bool> request = m_chat->fixSingleIssue(std::move(fix), files, std::move(callbacks));
    // The arguments were moved into the request, which owns them from here on.
    co_return co_await std::move(request);
}

} // namespace qel
