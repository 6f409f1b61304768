#pragma once

#include "workspace/panels/IssuesPanelModel.h"

#include <QAbstractListModel>
#include <QList>

namespace qel {

// The Issues tab's list as rows: the empty text or one row per issue, then, with a fix timeline,
// its caption and one row per timeline line. A new panel model changes only the rows that differ:
// rows are told apart by the issue's id (a timeline line by its text), so an update inserts,
// removes or changes rows instead of replacing the list.
class IssuesListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IssuesListModel)

public:
    struct Entry {
        enum class Kind { EmptyText, Issue, TimelineCaption, TimelineLine };
        Kind kind = Kind::Issue;
        QString text;                     // the message, caption, timeline line or empty text
        IssuesPanelModel::Row issue = {}; // for an issue
        bool error = false;               // for a timeline line
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    enum Role {
        KindRole = Qt::UserRole + 1, // Entry::Kind as an int
        LocationRole,                // "path:line", or empty
    };

    explicit IssuesListModel(QObject *parent = nullptr);

    void show(const IssuesPanelModel &model);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const Entry &entry(int row) const { return m_entries.at(row); }
    static QList<Entry> entries(const IssuesPanelModel &model);

private:
    QList<Entry> m_entries;
};

} // namespace qel
