#pragma once

#include "workspace/build/BuildSessionFields.h"

#include <optional>

namespace qel {

struct EditorIssue;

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
    // appendRawLog keeps a build's whole output within this larger bound.
    static constexpr qsizetype kRawLogLimit = 4000;
    static constexpr qsizetype kRawLogKeep = 3000;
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
    // One line as it is, blank too, for a build whose output is kept whole up to kRawLogLimit.
    void appendRawLog(const QString &line);
    // How many lines were ever added to the log (setLogs counts its lines); a reset or a trim
    // never lowers it, so a reader can tell which lines are new.
    quint64 logAppendCount() const { return m_logAppendCount; }
    // One event; a blank text adds none, a long one is cut.
    void appendTimelinePublic(const QString &kind, const QString &source, const QString &text);
    void markSucceeded();
    // An empty reason reads "Build failed"; a reason that is noise is entered as a pointer to the
    // log; the same reason right after itself is entered once.
    void markFailed(const QString &reason);

    // Puts the editor's rows after the other rows, in place of the earlier editor rows.
    void ingestEditorIssues(const QList<EditorIssue> &editorIssues);
    // Drops the device list's own status texts from the rows, the error lines and the error events.
    void purgeDeviceStatusNoise();
    // A repair pass in which the AI changed files: its phase, the changed files, the rows it
    // touches marked as being fixed, and the error lines left. The same phase and files in a row
    // are narrated once.
    void ingestAiFix(const QString &phase, const QStringList &changedPaths, const QStringList &remainingErrors);

    // Two error lists as one: trimmed, filler dropped, a line repeating (part of) an earlier one
    // left out, each cut to 600 characters, at most 50.
    static QStringList mergeFrameworkErrors(const QStringList &first, const QStringList &second);
    // Sentences of our own and status lines that must never count as an error.
    static bool isCannedFiller(const QString &line);
    // The first source file path a line names, and the first line number after a colon.
    static std::optional<QString> pathHint(const QString &line);
    static std::optional<qint64> lineHint(const QString &line);

private:
    template <typename T>
    bool assign(T &field, const T &value);
    void appendTimeline(const QString &kind, const QString &source, const QString &text);
    QString endSource() const;
    // Replaces the error lines and the build rows, and enters the first lines, unless the list is
    // the one synchronised last.
    void syncErrors(const QStringList &lines, const QString &source);
    // Announces a job's repair of itself once per source, attempt and first three error lines.
    void announceFix(const QString &source, const QStringList &errors, int attempt, int maxAttempts);

    const QString m_projectId;
    QString m_frameworkLabel;
    QString m_status;
    int m_attempt = 0;
    int m_maxAttempts = 0;
    QStringList m_logs;
    quint64 m_logAppendCount = 0;
    QStringList m_errors;
    QList<BuildIssueItem> m_issues;
    QList<BuildTimelineEntry> m_timeline;
    QString m_activeSource;
    bool m_fixing = false;
    bool m_building = false;

    QString m_lastErrorKey;
    QString m_lastFixKey;
    QString m_lastAiFixKey;
};

} // namespace qel
