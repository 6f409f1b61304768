#pragma once

#include "common/CancelToken.h"
#include "workspace/build/BuildSessionFields.h"
#include "workspace/build/FlutterJobSnapshot.h"
#include "workspace/repair/BuildLocation.h"
#include "workspace/run/LogErrorScan.h"

#include <QCoro/QCoroTask>

#include <QJsonObject>

#include <functional>
#include <optional>

namespace qel {

class APIClient;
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
    static constexpr qsizetype kTimelineLimit = 800;
    static constexpr qsizetype kTimelineKeep = 600;
    static constexpr qsizetype kTimelineTextLimit = 2000;
    // A merge of a job's lines keeps the log at most this long by cutting it to its newest
    // kMergedLogKeep lines.
    static constexpr qsizetype kMergedLogLimit = 4000;
    static constexpr qsizetype kMergedLogKeep = 3000;

    // The web build job poll asks the service through api.
    BuildSessionStore(const QString &projectId, APIClient &api, QObject *parent = nullptr);
    // Polls through the program's shared service client.
    explicit BuildSessionStore(const QString &projectId, QObject *parent = nullptr);

    QString status() const override { return m_status; }
    QStringList logs() const override { return m_logs; }
    QStringList errors() const override { return m_errors; }
    bool isBuilding() const override { return m_building; }
    bool isFixing() const override { return m_fixing; }
    QList<BuildIssueItem> issues() const override { return m_issues; }
    QList<BuildTimelineEntry> timeline() const override { return m_timeline; }

    QString projectId() const { return m_projectId; }
    // The working copy's folder: a build row's path is read against it (BuildLocation).
    void setProjectRoot(const QString &root) { m_projectRoot = root; }
    QString frameworkLabel() const { return m_frameworkLabel; }
    int attempt() const { return m_attempt; }
    int maxAttempts() const { return m_maxAttempts; }
    // The feed that last updated the session: "flutter", "next" or "ai"; empty before any.
    QString activeSource() const { return m_activeSource; }

    void setStatus(const QString &status);
    void setLogs(const QStringList &lines);
    void setErrors(const QStringList &lines);
    void setBuilding(bool building);
    // Ending the fixing also ends every row's.
    void setFixing(bool fixing);
    void setIssues(const QList<BuildIssueItem> &value);
    void setTimeline(const QList<BuildTimelineEntry> &value);

    // Starts a new session; an empty label reads "app". Keeps the feeds' job ids and source.
    void resetForRun(const QString &framework);
    // One line into the log, trimmed; a blank line adds nothing.
    void appendLog(const QString &line);
    // One line as it is, blank too, for a build whose whole output the session keeps (up to
    // kMergedLogLimit lines).
    void appendRawLog(const QString &line);
    // How many lines were ever added to the log (setLogs counts its lines); a reset or a trim
    // never lowers it, so a reader can tell which lines are new.
    quint64 logAppendCount() const { return m_logAppendCount; }
    // One event; a blank text adds none, a long one is cut.
    void appendTimelinePublic(const QString &kind, const QString &source, const QString &text);
    void markSucceeded();
    // An empty reason reads "Build failed"; a reason that is noise is entered as a pointer to the
    // log; the same reason right after itself is entered once. A failure whose errors and log name
    // no known error still shows one issue row, quoting its last lines.
    void markFailed(const QString &reason);

    // Takes in the device store's local run: a new job, its status and counters, the log lines
    // the session does not have yet (each once, also after the device log was cut or replaced),
    // its error lines and, while it repairs itself, the repair announcement.
    void ingestFlutter(const FlutterJobSnapshot &job);
    // The device log's lines so far reached the session another way (a run that gives each line
    // to both): the next ingestFlutter takes only the lines after them.
    void skipFlutterLines(const FlutterJobSnapshot &job);

    // Whether the session takes in the web build job of that id and status now (the session
    // may show another run).
    using WebJobFilter = std::function<bool(const QString &jobId, const QString &status)>;

    // The service's web build job, merged in like the local run. Sends nothing for a project
    // that is no web one while no build runs and the local Flutter run feeds the session. Every
    // failure is dropped silently; a finished job is applied once per id and status; a job the
    // filter turns away when the reply comes changes nothing.
    QCoro::Task<> pollNextIfNeeded(QString framework, WebJobFilter takes = {});
    // "next" anywhere in any letter case, or exactly "web", "react" or "node" in any letter case.
    static bool isWebFramework(const QString &framework);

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

private:
    template <typename T>
    bool assign(T &field, const T &value);
    void appendTimeline(const QString &kind, const QString &source, const QString &text);
    QString endSource() const;
    void trimLogs();
    // A job's new lines into the log and the timeline (the last entryLimit of them), then the
    // errors found in its whole log (logErrors) merged with its own; false when that log shows none.
    bool takeJobLines(const QStringList &fresh, const QStringList &logErrors, const QStringList &jobErrors,
                      const QString &source, qsizetype entryLimit);
    // The local run's status, source and counters; announced only when one changed.
    void takeFlutterState(const FlutterJobSnapshot &job);
    // The lines of the run's log the session does not have yet, oldest first.
    QStringList freshFlutterLines(const FlutterJobSnapshot &job);
    // Follows the job's id; a new id starts its log from the first line.
    void followFlutterJob(const FlutterJobSnapshot &job);
    void ingestNext(const QJsonObject &job);
    std::optional<BuildLocation::Location> locate(const QString &line) const;
    // The issue rows of error lines: located where the line (or the log above it) says, none for a
    // file the tool generates, nor for a tool's summary of errors that other lines name.
    QList<BuildIssueItem> rowsOf(const QStringList &lines, const QString &source) const;
    // Replaces the error lines and the build rows, and enters the first lines, unless the list is
    // the one synchronised last.
    void syncErrors(const QStringList &lines, const QString &source);
    // Once failed with no row from a build: rows of the errors the error lines or the log name,
    // else the one row quoting the last lines (again, in place of an earlier one).
    void quoteUnexplainedFailure();
    // Announces a job's repair of itself once per source, attempt and first three error lines.
    void announceFix(const QString &source, const QStringList &errors, int attempt, int maxAttempts);

    const QString m_projectId;
    APIClient &m_api;
    QString m_projectRoot;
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

    // The error lines synchronised last, and their key (the lines joined by line feeds).
    QStringList m_lastErrorLines;
    QString m_lastErrorKey;
    QString m_lastFixKey;
    QString m_lastAiFixKey;

    // Where the session's reading of the device log stands; none: nothing of this job taken yet.
    struct LogCursor {
        quint64 replacement = 0;
        quint64 appendCount = 0;
    };
    QString m_flutterJobId;
    std::optional<LogCursor> m_flutterLog;

    // The last list a pure step was given and what it gave back: the same list again, as every line
    // of a run hands in, costs one comparison.
    struct LinesMemo {
        std::optional<QStringList> input;
        QStringList output;

        template <typename Step>
        const QStringList &of(const QStringList &lines, Step step)
        {
            if (input != lines) {
                output = step(lines);
                input = lines;
            }
            return output;
        }
    };
    // The device log's error lines, followed as the log grows; the job's own error lines scrubbed;
    // the error lines of syncErrors without filler.
    LogErrorScan m_flutterLogErrors;
    LinesMemo m_scrubbedJobErrors;
    LinesMemo m_cleanedErrors;

    QString m_nextJobId;
    qsizetype m_lastNextLogCount = 0;
    // The id and status of the finished web job last applied.
    std::optional<QString> m_appliedFinishedNext;
    CancelSlot m_poll;
};

} // namespace qel
