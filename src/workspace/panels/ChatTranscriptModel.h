#pragma once

#include "workspace/chat/ChatLine.h"

#include <QAbstractListModel>

namespace qel {

class ChatStore;

// The chat store's transcript as rows, oldest first; follows the store line by line: an appended
// line inserts one row, a changed line changes its row, and only a replaced transcript resets.
class ChatTranscriptModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatTranscriptModel)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        RoleRole,      // the line's role as stored
        AgentRole,     // the agent that wrote it
        FilesRole,     // the files its request changed
        StreamingRole, // still being written
    };

    explicit ChatTranscriptModel(const ChatStore &chat, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const ChatLine &line(int row) const;

private:
    const ChatStore &m_chat;
    // Counted here, so that a row is announced before it is read.
    int m_rows = 0;
};

} // namespace qel
