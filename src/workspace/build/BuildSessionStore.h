#pragma once

#include "workspace/build/BuildSessionFields.h"

namespace qel {

// The current build session of one open project: status, attempt counters, a bounded log, the
// error lines, the issue rows and a bounded timeline, fed by the local run, the web build job,
// the editor and the repair passes. Every field is also writable by the workspace; a write that
// changes a value announces it. Main thread only; no timers, no background work.
class BuildSessionStore final : public BuildSessionFields
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BuildSessionStore)

public:
    // appendLog keeps the log at most this long by cutting it to its newest kLogKeep lines.
    static constexpr qsizetype kLogLimit = 2000;
    static constexpr qsizetype kLogKeep = 1500;
    static constexpr qsizetype kTimelineLimit = 800;
    static constexpr qsizetype kTimelineKeep = 600;
    static constexpr qsizetype kTimelineTextLimit = 2000;

    explicit BuildSessionStore(const QString &projectId, QObject *parent = nullptr);

    QString status() const override { return m_status; }
    QStringList logs() const override { return m_logs; }
    QStringList errors() const override { return m_errors; }
    bool isBuilding() const override { return m_building; }
    bool isFixing() const override { return m_fixing; }
    QList<BuildIssueItem> issues() const override { return m_issues; }
    QList<BuildTimelineEntry> timeline() const override { return m_timeline; }

    QString projectId() const { return m_projectId; }
    QString frameworkLabel() const { return m_frameworkLabel; }
    int attempt() const { return m_attempt; }
    int maxAttempts() const { return m_maxAttempts; }
    // The feed that last updated the session: "flutter", "next" or "ai"; empty before any.
    QString activeSource() const { return m_activeSource; }

    void setStatus(const QString &status);
    void setLogs(const QStringList &lines);
    void setErrors(const QStringList &lines);
    void setBuilding(bool building);
    void setFixing(bool fixing);
    void setIssues(const QList<BuildIssueItem> &value);
    void setTimeline(const QList<BuildTimelineEntry> &value);

    // Starts a new session; an empty label reads "app". Keeps the feeds' job ids and source.
    void resetForRun(const QString &framework);
    // One line into the log, trimmed; a blank line adds nothing.
    void appendLog(const QString &line);
    // One event; a blank text adds none, a long one is cut.
    void appendTimelinePublic(const QString &kind, const QString &source, const QString &text);
    void markSucceeded();
    // An empty reason reads "Build failed"; a reason that is noise is entered as a pointer to the
    // log; the same reason right after itself is entered once.
    void markFailed(const QString &reason);

private:
    template <typename T>
    bool assign(T &field, const T &value);
    void appendTimeline(const QString &kind, const QString &source, const QString &text);
    QString endSource() const;

    const QString m_projectId;
    QString m_frameworkLabel;
    QString m_status;
    int m_attempt = 0;
    int m_maxAttempts = 0;
    QStringList m_logs;
    QStringList m_errors;
    QList<BuildIssueItem> m_issues;
    QList<BuildTimelineEntry> m_timeline;
    QString m_activeSource;
    bool m_fixing = false;
    bool m_building = false;
};

} // namespace qel
