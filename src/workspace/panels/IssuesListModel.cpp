/*
 * Flattens the issues panel's model into one list: an optional empty text, the issues, then an
 * optional captioned timeline. Each update is compared with the entries held and reported as at
 * most one removal, one insertion and changes to single rows, so views can keep their place in
 * rows that stay.
 */
#include "workspace/panels/IssuesListModel.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

using Entry = IssuesListModel::Entry;

// What tells two rows apart across updates.
bool sameRow(const Entry &a, const Entry &b)
{
    // This tests identity, not equality: an issue whose message changed is still the same row and
    // is refreshed in place. The empty text and the caption occur at most once each, so their kind
    // is enough.
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case Entry::Kind::Issue:
        return a.issue.id == b.issue.id;
    case Entry::Kind::TimelineLine:
        return a.text == b.text;
    case Entry::Kind::EmptyText:
    case Entry::Kind::TimelineCaption:
        break;
    }
    return true;
}

QString stateName(const IssuesPanelModel::Row &row)
{
    // Fixed wins if both flags are set.
    if (row.fixed)
        return u"fixed"_s;
    return row.fixing ? u"fixing"_s : u"open"_s;
}

} // namespace

IssuesListModel::IssuesListModel(QObject *parent) : QAbstractListModel(parent) {}

QList<IssuesListModel::Entry> IssuesListModel::entries(const IssuesPanelModel &model)
{
    QList<Entry> entries;
    // The 2 extra places are for the empty text and the timeline caption.
    entries.reserve(model.rows.size() + model.timeline.size() + 2);
    if (model.showEmptyText)
        entries.append({.kind = Entry::Kind::EmptyText, .text = IssuesPanelModel::kEmptyText});
    for (const IssuesPanelModel::Row &row : model.rows)
        entries.append({.kind = Entry::Kind::Issue, .text = row.message, .issue = row});
    if (model.showTimeline) {
        entries.append({.kind = Entry::Kind::TimelineCaption, .text = u"FIX TIMELINE"_s});
        for (const IssuesPanelModel::TimelineLine &line : model.timeline)
            entries.append({.kind = Entry::Kind::TimelineLine, .text = line.text, .error = line.error});
    }
    return entries;
}

// Rows shared at the start and end are kept, and the stretch between them is replaced. Going from
// issues 1, 2, 3 to 1, 4, 3 gives a prefix of 1 and a suffix of 1, so row 1 is removed and a new
// row 1 inserted.
void IssuesListModel::show(const IssuesPanelModel &model)
{
    QList<Entry> next = entries(model);
    const qsizetype oldCount = m_entries.size();
    const qsizetype newCount = next.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && sameRow(m_entries.at(prefix), next.at(prefix)))
        ++prefix;
    qsizetype suffix = 0;
    // The suffix stops where the prefix ended, so no row counts twice. When a timeline line "x"
    // becomes "x", "x", the prefix takes the one old row, the suffix is 0 and one row is added.
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && sameRow(m_entries.at(oldCount - 1 - suffix), next.at(newCount - 1 - suffix)))
        ++suffix;

    if (const qsizetype removed = oldCount - prefix - suffix; removed > 0) {
        beginRemoveRows(QModelIndex(), int(prefix), int(prefix + removed - 1));
        m_entries.remove(prefix, removed);
        endRemoveRows();
    }
    if (const qsizetype added = newCount - prefix - suffix; added > 0) {
        beginInsertRows(QModelIndex(), int(prefix), int(prefix + added - 1));
        // Blank entries make the room and are filled before endInsertRows, when views may start
        // reading them.
        m_entries.insert(prefix, added, Entry{});
        std::copy(next.cbegin() + prefix, next.cbegin() + prefix + added, m_entries.begin() + prefix);
        endInsertRows();
    }
    // Both lists now have the same length and pair up row by row. Inserted rows are already equal,
    // so only kept rows with new contents are announced.
    for (qsizetype row = 0; row < newCount; ++row) {
        if (m_entries.at(row) == next.at(row))
            continue;
        m_entries[row] = next.at(row);
        Q_EMIT dataChanged(index(int(row)), index(int(row)));
    }
}

int IssuesListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant IssuesListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry &shown = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return shown.text;
    case Qt::AccessibleTextRole:
        if (shown.kind != Entry::Kind::Issue)
            return shown.text;
        // An issue being fixed reads like "analyzer fixing: Missing return, at a.dart:4"; without
        // a location the end is left out.
        return QString(shown.issue.source + u' ' + stateName(shown.issue) + u": "_s + shown.text
                       + (shown.issue.location.isEmpty() ? QString() : u", at "_s + shown.issue.location));
    case KindRole:
        return int(shown.kind);
    case LocationRole:
        return shown.issue.location;
    default:
        return {};
    }
}

} // namespace qel
