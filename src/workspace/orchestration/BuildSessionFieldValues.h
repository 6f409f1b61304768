#pragma once

#include "workspace/build/BuildSessionFields.h"

namespace qel {

// The build session's fields as plain values, for a workspace whose builds nothing tracks yet:
// empty, nothing building or fixing. Every field is assignable; each assignment that changes a
// value announces it.
class BuildSessionFieldValues final : public BuildSessionFields
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BuildSessionFieldValues)

public:
    explicit BuildSessionFieldValues(QObject *parent = nullptr);

    QString status() const override { return m_status; }
    QStringList logs() const override { return m_logs; }
    QStringList errors() const override { return m_errors; }
    bool isBuilding() const override { return m_building; }
    bool isFixing() const override { return m_fixing; }
    QList<BuildIssueItem> issues() const override { return m_issues; }
    QList<BuildTimelineEntry> timeline() const override { return m_timeline; }

    void setStatus(const QString &status);
    void setLogs(const QStringList &lines);
    void setErrors(const QStringList &lines);
    void setBuilding(bool building);
    void setFixing(bool fixing);
    void setIssues(const QList<BuildIssueItem> &value);
    void setTimeline(const QList<BuildTimelineEntry> &value);

private:
    template <typename T>
    void assign(T &field, const T &value);

    QString m_status;
    QStringList m_logs;
    QStringList m_errors;
    bool m_building = false;
    bool m_fixing = false;
    QList<BuildIssueItem> m_issues;
    QList<BuildTimelineEntry> m_timeline;
};

} // namespace qel
