/*
 * Stores the build session's fields and reports changes to them. The setters share one path,
 * assign, which compares, stores and then emits the one changed signal, so a listener isn't told
 * which field moved.
 */
#include "workspace/orchestration/BuildSessionFieldValues.h"

namespace qel {

BuildSessionFieldValues::BuildSessionFieldValues(QObject *parent) : BuildSessionFields(parent) {}

template <typename T>
void BuildSessionFieldValues::assign(T &field, const T &value)
{
    if (field == value)
        return;
    // Stored before the signal goes out, so a directly connected slot that reads the field back
    // gets the new value. Setting an equal value returns above and wakes no listener.
    field = value;
    Q_EMIT changed();
}

void BuildSessionFieldValues::setStatus(const QString &status)
{
    assign(m_status, status);
}

void BuildSessionFieldValues::setLogs(const QStringList &lines)
{
    assign(m_logs, lines);
}

void BuildSessionFieldValues::setErrors(const QStringList &lines)
{
    assign(m_errors, lines);
}

void BuildSessionFieldValues::setBuilding(bool building)
{
    assign(m_building, building);
}

void BuildSessionFieldValues::setFixing(bool fixing)
{
    assign(m_fixing, fixing);
}

void BuildSessionFieldValues::setIssues(const QList<BuildIssueItem> &value)
{
    assign(m_issues, value);
}

void BuildSessionFieldValues::setTimeline(const QList<BuildTimelineEntry> &value)
{
    assign(m_timeline, value);
}

} // namespace qel
