/*
 * Turns the chat store's signals into list model notifications and reads each line from the store
 * on demand. The only state kept is the row count, which trails the store's until the matching
 * signal has been handled.
 */
#include "workspace/panels/ChatTranscriptModel.h"

#include "workspace/chat/ChatStore.h"
#include "workspace/panels/ChatBubble.h"

namespace qel {

ChatTranscriptModel::ChatTranscriptModel(const ChatStore &chat, QObject *parent)
    : QAbstractListModel(parent), m_chat(chat), m_rows(int(chat.lines().size()))
{
    // The store has already grown when this runs, and m_rows still has the old count: with 3 rows
    // known and 4 lines stored, row 3 is announced. The count moves between begin and end, as
    // views expect.
    connect(&chat, &ChatStore::lineAppended, this, [this] {
        beginInsertRows(QModelIndex(), m_rows, int(m_chat.lines().size()) - 1);
        m_rows = int(m_chat.lines().size());
        endInsertRows();
    });
    connect(&chat, &ChatStore::lineUpdated, this, [this](qsizetype row) {
        // An update for a row not yet announced is dropped; views must not hear of an index
        // outside the model.
        if (row >= 0 && row < m_rows)
            Q_EMIT dataChanged(index(int(row)), index(int(row)));
    });
    connect(&chat, &ChatStore::linesReset, this, [this] {
        beginResetModel();
        m_rows = int(m_chat.lines().size());
        endResetModel();
    });
}

int ChatTranscriptModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

// The row must exist. The reference points at the store's own line, so it shouldn't be kept across
// a change of the transcript.
const ChatLine &ChatTranscriptModel::line(int row) const
{
    return m_chat.lines().at(row);
}

QVariant ChatTranscriptModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ChatLine &shown = line(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return ChatBubble::shownText(shown);
    case Qt::AccessibleTextRole:
        return ChatBubble::spokenText(shown);
    case IdRole:
        return shown.id;
    case RoleRole:
        return shown.role;
    case AgentRole:
        return shown.agent;
    case FilesRole:
        return shown.filesChanged;
    case StreamingRole:
        return shown.isStreaming;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatTranscriptModel::roleNames() const
{
    // Starting from the base names keeps the standard roles readable by name.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "lineId");
    names.insert(RoleRole, "role");
    names.insert(AgentRole, "agent");
    names.insert(FilesRole, "filesChanged");
    names.insert(StreamingRole, "streaming");
    return names;
}

} // namespace qel
