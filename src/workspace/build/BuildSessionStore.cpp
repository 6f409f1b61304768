/*
 * Holds the state of one build session and announces its changes through changed(). The plain
 * setters go through assign, which announces only a real difference; the appends, the reset and
 * the two mark methods write the fields directly and emit themselves. The log and the timeline are
 * cut to their newest entries as they grow. A failed status, from setStatus or markFailed, also
 * leads to quoteUnexplainedFailure.
 */
#include "workspace/build/BuildSessionStore.h"

#include "common/Text.h"
#include "common/Uuid.h"
#include "service/APIClient.h"
#include "workspace/run/BuildLogClassifier.h"

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// The newest `keep` items once the list has grown past `limit`.
template <typename List>
void keepNewest(List &list, qsizetype limit, qsizetype keep)
{
    // Keeping fewer than the limit spares a cut at every append: with 2000 and 1500, the 2001st
    // line leaves 1500, and 500 more fit before the next cut.
    if (list.size() > limit)
        list = list.mid(list.size() - keep);
}

QString timelineText(const QString &text)
{
    // Trimmed before the cut, so surrounding blanks don't use up the limit.
    return Text::leftGraphemes(text.trimmed(), BuildSessionStore::kTimelineTextLimit);
}

} // namespace

BuildSessionStore::BuildSessionStore(const QString &projectId, APIClient &api, QObject *parent)
    : BuildSessionFields(parent), m_projectId(projectId), m_api(api)
{
}

BuildSessionStore::BuildSessionStore(const QString &projectId, QObject *parent)
    : BuildSessionStore(projectId, APIClient::shared(), parent)
{
}

template <typename T>
bool BuildSessionStore::assign(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    // Emitted after the field is stored, so a listener reads the new value.
    Q_EMIT changed();
    return true;
}

void BuildSessionStore::setStatus(const QString &status)
{
    assign(m_status, status);
    // Doesn't depend on assign's result: setting the same failed status again still looks for a
    // failure to quote.
    if (status == "failed"_L1)
        quoteUnexplainedFailure();
}

void BuildSessionStore::setLogs(const QStringList &lines)
{
    // An equal list counts nothing; a different one counts in full, including lines it shares with
    // the old log.
    if (assign(m_logs, lines))
        m_logAppendCount += quint64(lines.size());
}

void BuildSessionStore::setErrors(const QStringList &lines)
{
    assign(m_errors, lines);
}

void BuildSessionStore::setBuilding(bool building)
{
    assign(m_building, building);
}

void BuildSessionStore::setFixing(bool fixing)
{
    // The repair is over: no row is still being fixed.
    bool rowsChanged = false;
    for (BuildIssueItem &row : m_issues) {
        if (!fixing && row.fixing) {
            row.fixing = false;
            rowsChanged = true;
        }
    }
    // assign's own announcement covers the rows when the flag changes. Only rows cleared while the
    // flag stayed the same need one here.
    if (!assign(m_fixing, fixing) && rowsChanged)
        Q_EMIT changed();
}

void BuildSessionStore::setIssues(const QList<BuildIssueItem> &value)
{
    assign(m_issues, value);
}

void BuildSessionStore::setTimeline(const QList<BuildTimelineEntry> &value)
{
    assign(m_timeline, value);
}

void BuildSessionStore::resetForRun(const QString &framework)
{
    const QString label = framework.isEmpty() ? u"app"_s : framework;
    m_frameworkLabel = label;
    m_status = u"Starting "_s + label + u" build…"_s;
    m_logs.clear();
    m_errors.clear();
    m_issues.clear();
    m_timeline.clear();
    m_attempt = 0;
    m_maxAttempts = 0;
    // These remember what was entered last. Left in place, they would make a new run's identical
    // errors or repair look already entered.
    m_lastErrorLines.clear();
    m_lastErrorKey.clear();
    m_lastFixKey.clear();
    m_lastAiFixKey.clear();
    // The feeds' jobs stay; their logs are taken again from the first line.
    m_flutterLog.reset();
    m_lastNextLogCount = 0;
    m_building = true;
    m_fixing = false;
    // The first announcement of the reset comes from this call, after the fields are set, so no
    // listener sees a half-cleared session.
    appendTimeline(u"status"_s, u"qel"_s, u"Build session started · "_s + label);
    Q_EMIT changed();
}

void BuildSessionStore::appendLog(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return;
    m_logs.append(trimmed);
    ++m_logAppendCount;
    // The log is shared with appendRawLog, but the smaller limit applies here: one line added
    // after 4000 raw ones leaves 1500.
    keepNewest(m_logs, kLogLimit, kLogKeep);
    Q_EMIT changed();
}

void BuildSessionStore::appendRawLog(const QString &line)
{
    m_logs.append(line);
    ++m_logAppendCount;
    trimLogs();
    Q_EMIT changed();
}

void BuildSessionStore::trimLogs()
{
    keepNewest(m_logs, kMergedLogLimit, kMergedLogKeep);
}

void BuildSessionStore::appendTimelinePublic(const QString &kind, const QString &source, const QString &text)
{
    appendTimeline(kind, source, text);
}

void BuildSessionStore::appendTimeline(const QString &kind, const QString &source, const QString &text)
{
    const QString cut = timelineText(text);
    if (cut.isEmpty())
        return;
    m_timeline.append(BuildTimelineEntry{
        .id = newUuidText(), .at = QDateTime::currentDateTime(), .kind = kind, .source = source, .text = cut});
    keepNewest(m_timeline, kTimelineLimit, kTimelineKeep);
    Q_EMIT changed();
}

QString BuildSessionStore::endSource() const
{
    return m_activeSource.isEmpty() ? u"qel"_s : m_activeSource;
}

void BuildSessionStore::markSucceeded()
{
    m_building = false;
    m_fixing = false;
    m_status = u"success"_s;
    appendTimeline(u"status"_s, endSource(), u"✓ Build succeeded"_s);
    // appendTimeline announced before the rows change, so they need the announcement that follows.
    for (BuildIssueItem &row : m_issues) {
        row.fixing = false;
        row.fixed = true;
    }
    Q_EMIT changed();
}

void BuildSessionStore::markFailed(const QString &reason)
{
    m_building = false;
    m_fixing = false;
    m_status = u"failed"_s;
    Q_EMIT changed();
    // Comes after the status is failed and before the returns below, so a noisy or repeated reason
    // still gets its issue row.
    quoteUnexplainedFailure();
    const QString message = reason.isEmpty() ? u"Build failed"_s : reason;
    const BuildLogClassifier::Line line(message);
    if (line.isDeviceStatusNoise() || line.isNoise()) {
        appendTimeline(u"status"_s, endSource(), u"Build failed — see Output logs"_s);
        return;
    }
    // Compared as it would be stored, so a reason with a trailing line break or beyond the cut
    // is not entered twice.
    if (!m_timeline.isEmpty() && m_timeline.last().kind == u"error"_s
        && m_timeline.last().text == timelineText(message))
        return;
    appendTimeline(u"error"_s, endSource(), message);
}

} // namespace qel
