// The build session's two job feeds: the local Flutter run of the device store and the
// service's web build job.

#include "workspace/build/BuildSessionStore.h"

#include "common/JsonRead.h"
#include "common/RequestGuard.h"
#include "common/Text.h"
#include "devices/DevicesStore.h"
#include "service/APIClient.h"
#include "workspace/run/BuildLogClassifier.h"

#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

constexpr qsizetype kFlutterLogEntries = 40;
constexpr qsizetype kNextLogEntries = 60;
constexpr qsizetype kJobIdCharacters = 8;

const QString kFixing = u"fixing"_s;
const QString kSuccess = u"success"_s;
const QString kFailed = u"failed"_s;

bool isActiveStatus(const QString &status)
{
    return status == "queued"_L1 || status == "running"_L1 || status == kFixing;
}

bool isKnownNextStatus(const QString &status)
{
    return isActiveStatus(status) || status == kSuccess || status == kFailed;
}

// A count the service sends; one that is no integer, or none an int holds, reads 0.
int countIn(const QJsonObject &job, QLatin1StringView key)
{
    const qint64 value = JsonRead::integer(job, key).value_or(0);
    const bool fits = value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
    return fits ? int(value) : 0;
}

QStringList linesIn(const QJsonObject &job, QLatin1StringView key)
{
    return JsonRead::stringList(job.value(key)).value_or(QStringList());
}

// The lines appended to a log between two of its append counts: its last ones, as many as it kept.
QStringList appendedBetween(const QStringList &log, quint64 from, quint64 to)
{
    const quint64 count = std::min<quint64>(to > from ? to - from : 0, quint64(log.size()));
    return log.mid(log.size() - qsizetype(count));
}

} // namespace

bool BuildSessionStore::takeJobLines(const QStringList &fresh, const QStringList &logErrors,
                                     const QStringList &jobErrors, const QString &source, qsizetype entryLimit)
{
    m_logs.append(fresh);
    m_logAppendCount += quint64(fresh.size());
    trimLogs();
    for (const QString &line : fresh.mid(std::max<qsizetype>(0, fresh.size() - entryLimit)))
        appendTimeline(u"log"_s, source, line);
    Q_EMIT changed();
    if (logErrors.isEmpty())
        return false;
    syncErrors(mergeFrameworkErrors(logErrors, jobErrors), source);
    return true;
}

// The device store cuts its log and replaces it (at a run's start and end), so its length says
// nothing about what is new. Lines appended since the last look are new. A replacement restates
// lines the log held; what the replaced log held past the last look (all of it, when this job was
// not looked at yet) is new as well, provided it was this job's and no other replacement came
// between.
QStringList BuildSessionStore::freshFlutterLines(const FlutterJobSnapshot &job)
{
    const std::optional<LogCursor> seen =
        std::exchange(m_flutterLog, LogCursor{.replacement = job.logReplacement, .appendCount = job.logAppendCount});
    if (seen && seen->replacement == job.logReplacement)
        return appendedBetween(job.logs, seen->appendCount, job.logAppendCount);
    const bool replacedThisJob = !job.jobId.isEmpty() && job.replacedLogsJob == job.jobId;
    if (!seen && !replacedThisJob)
        return job.logs;
    QStringList fresh;
    if (!seen)
        fresh = job.replacedLogs;
    else if (replacedThisJob && seen->replacement + 1 == job.logReplacement)
        fresh = appendedBetween(job.replacedLogs, seen->appendCount, job.logAppendCountAtReplacement);
    return fresh + appendedBetween(job.logs, job.logAppendCountAtReplacement, job.logAppendCount);
}

void BuildSessionStore::followFlutterJob(const FlutterJobSnapshot &job)
{
    if (job.jobId.isEmpty() || job.jobId == m_flutterJobId)
        return;
    m_flutterJobId = job.jobId;
    m_flutterLog.reset();
    appendTimeline(u"status"_s, job.source,
                   u"Flutter job "_s + Text::leftGraphemes(job.jobId, kJobIdCharacters) + u"…"_s);
}

void BuildSessionStore::skipFlutterLines(const FlutterJobSnapshot &job)
{
    followFlutterJob(job);
    m_flutterLog = LogCursor{.replacement = job.logReplacement, .appendCount = job.logAppendCount};
}

void BuildSessionStore::takeFlutterState(const FlutterJobSnapshot &job)
{
    const auto replace = [](auto &field, const auto &value) {
        if (field == value)
            return false;
        field = value;
        return true;
    };
    bool moved = replace(m_activeSource, job.source);
    moved |= replace(m_status, job.status);
    moved |= replace(m_attempt, job.attempt);
    moved |= replace(m_maxAttempts, job.maxAttempts);
    moved |= replace(m_building, isActiveStatus(job.status) || m_fixing);
    if (job.status == kFixing)
        moved |= replace(m_fixing, true);
    if (moved)
        Q_EMIT changed();
}

// Called for every line of a live run: the work here does not grow with the log. The log's error
// lines are followed as it grows, and the lists derived from the same lists as last time are not
// worked out again.
void BuildSessionStore::ingestFlutter(const FlutterJobSnapshot &job)
{
    const QString &source = job.source;
    followFlutterJob(job);
    takeFlutterState(job);

    const QStringList logErrors = m_flutterLogErrors.update(job.logs, job.logAppendCount, job.logReplacement);
    const QStringList fresh = freshFlutterLines(job);
    if (!fresh.isEmpty()) {
        if (takeJobLines(fresh, logErrors, job.errors, source, kFlutterLogEntries))
            return;
    } else if (m_logs.isEmpty() && !job.logs.isEmpty()) {
        m_logs = job.logs;
        m_logAppendCount += quint64(job.logs.size());
        Q_EMIT changed();
    }
    // As scrubErrors(job.errors, job.logs): the job's own error lines, else the log's.
    const QStringList ownErrors = m_scrubbedJobErrors.of(
        job.errors, [](const QStringList &errors) { return BuildLogClassifier::scrubErrors(errors); });
    const QStringList scrubbed = ownErrors.isEmpty() ? logErrors : ownErrors;
    syncErrors(scrubbed, source);
    if (job.status == kFixing)
        announceFix(source, scrubbed, job.attempt, job.maxAttempts);
}

bool BuildSessionStore::isWebFramework(const QString &framework)
{
    const QString lowered = framework.toLower();
    return lowered.contains("next"_L1) || lowered == "web"_L1 || lowered == "react"_L1 || lowered == "node"_L1;
}

QCoro::Task<> BuildSessionStore::pollNextIfNeeded(QString framework, WebJobFilter takes)
{
    if (!isWebFramework(framework) && !m_building && m_activeSource == "flutter"_L1)
        co_return;
    const RequestGuard guard(this);
    // Named before the co_await. Closing the project cancels it.
    auto request = m_api.requestJSON(ServiceCall{.path = u"/api/workspace/next/build"_s,
                                                 .method = u"GET"_s,
                                                 .query = {{u"projectId"_s, m_projectId}},
                                                 .cancel = m_poll.renew()});
    const ServiceResult<QJsonObject> reply = co_await std::move(request);
    if (!guard.ownerAlive() || !reply)
        co_return;
    const std::optional<QJsonObject> job = JsonRead::object(*reply, "job"_L1);
    if (!job)
        co_return;
    const QString status = JsonRead::string(*job, "status"_L1, QString());
    if (!isKnownNextStatus(status))
        co_return;
    const bool finished = status == kSuccess || status == kFailed;
    // The service keeps reporting a finished job: it ends the session once, and never refills a
    // newer session with its old log.
    const QString id = JsonRead::string(*job, "id"_L1, QString());
    const QString appliedKey = id + u'\n' + status;
    if (finished && m_appliedFinishedNext == appliedKey)
        co_return;
    if (takes && !takes(id, status))
        co_return;
    m_appliedFinishedNext = finished ? std::optional(appliedKey) : std::nullopt;

    ingestNext(*job);
    if (status == kSuccess) {
        markSucceeded();
    } else if (status == kFailed) {
        const QStringList errors = linesIn(*job, "errors"_L1);
        markFailed(errors.isEmpty() ? u"Next build failed"_s : errors.first());
    }
}

void BuildSessionStore::ingestNext(const QJsonObject &job)
{
    const QString source = u"next"_s;
    const QString id = JsonRead::string(job, "id"_L1, QString());
    const QString status = JsonRead::string(job, "status"_L1, QString());
    const QStringList logs = linesIn(job, "logs"_L1);
    const QStringList errors = linesIn(job, "errors"_L1);
    const int attempt = countIn(job, "attempt"_L1);
    const int maxAttempts = countIn(job, "maxAttempts"_L1);

    if (!id.isEmpty() && id != m_nextJobId) {
        m_nextJobId = id;
        m_lastNextLogCount = 0;
        appendTimeline(u"status"_s, source,
                       u"Next.js job %1… · attempt %2/%3"_s.arg(Text::leftGraphemes(id, kJobIdCharacters),
                                                                QString::number(attempt),
                                                                QString::number(maxAttempts)));
    }
    m_activeSource = source;
    m_frameworkLabel = u"next.js"_s;
    m_status = status;
    m_attempt = attempt;
    m_maxAttempts = maxAttempts;
    m_building = isActiveStatus(status) || m_fixing;
    if (status == kFixing)
        m_fixing = true;
    Q_EMIT changed();

    bool synced = false;
    if (logs.size() > m_lastNextLogCount) {
        const QStringList fresh = logs.mid(m_lastNextLogCount);
        m_lastNextLogCount = logs.size();
        synced = takeJobLines(fresh, DevicesStore::extractFrameworkErrors(logs), errors, source, kNextLogEntries);
    }
    if (!synced)
        syncErrors(BuildLogClassifier::scrubErrors(errors, logs), source);
    if (status == kFixing)
        announceFix(source, BuildLogClassifier::scrubErrors(errors, logs), attempt, maxAttempts);
}

} // namespace qel
