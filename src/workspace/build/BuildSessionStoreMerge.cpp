// The build session's error lines, issue rows and repair narration.

#include "workspace/build/BuildSessionStore.h"

#include "common/PathMatch.h"
#include "common/Text.h"
#include "workspace/repair/BuildLocation.h"
#include "workspace/repair/EditorIssue.h"
#include "workspace/run/BuildLogClassifier.h"
#include "workspace/run/OutsideCause.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

constexpr qsizetype kMergedErrorLimit = 50;
constexpr qsizetype kErrorLineCharacters = 600;
constexpr qsizetype kErrorRowLimit = 80;
constexpr qsizetype kRowMessageCharacters = 500;
// Bounds the timeline entries made from one list of error lines; lines beyond it still stay in
// m_errors and can still become rows.
constexpr qsizetype kErrorEntryLimit = 20;
constexpr qsizetype kEditorRowLimit = 80;
constexpr qsizetype kAnnouncedIssueLimit = 12;
constexpr qsizetype kAnnouncedIssueCharacters = 280;
constexpr qsizetype kAnnouncementKeyLines = 3;
constexpr qsizetype kAiFixPathLimit = 40;

// Rows are told apart by this source alone: a row with any other source counts as the build's and
// is replaced when new error lines come in.
const QString kEditorSource = u"editor"_s;
// The one row that quotes a failure whose lines name no known error.
const QString kUnexplainedRowId = u"qel-unexplained-failure"_s;

// True when a kept line holds the new one or the new one holds a kept line. Whichever came first
// stays: after "Expression expected", the fuller "Error: Expression expected" counts as a repeat.
// An empty line is contained in any other, so the caller drops empty lines before it asks.
bool overlaps(const QStringList &kept, const QString &line)
{
    return std::any_of(kept.cbegin(), kept.cend(),
                       [&](const QString &earlier) { return earlier.contains(line) || line.contains(earlier); });
}

bool isDeviceStatus(const QString &text)
{
    return BuildLogClassifier::isDeviceStatusNoise(text);
}

// An editor row made from a build line that a row of the build lists at the same place: one error is
// one row, the build's.
bool repeatsBuildRow(const BuildIssueItem &editorRow, const QList<BuildIssueItem> &rows)
{
    // A build row without a path is compared as EditorIssue::wholeProject. The line numbers must
    // agree as well, and two absent ones do. The build's message may go on after the editor's
    // text: "Type error: a is missing, see below" still covers "Type error: a is missing".
    return std::any_of(rows.cbegin(), rows.cend(), [&editorRow](const BuildIssueItem &row) {
        const QString place = row.path.value_or(QString(EditorIssue::wholeProject));
        return row.source != kEditorSource && place == editorRow.path && row.line == editorRow.line
               && QStringView(row.message).trimmed().startsWith(editorRow.message);
    });
}

QStringList withoutFiller(const QStringList &lines)
{
    QStringList cleaned;
    for (const QString &line : lines) {
        if (!BuildSessionStore::isCannedFiller(line))
            cleaned.append(line);
    }
    return cleaned;
}

} // namespace

bool BuildSessionStore::isCannedFiller(const QString &line)
{
    const BuildLogClassifier::Line classified(line);
    if (classified.isNoise() || classified.isDeviceStatusNoise())
        return true;
    // Matched against the lower-cased line, so a phrase added here must be in lower case to be
    // found.
    static const std::array<QString, 5> phrases{u"no flutter compiler/analyzer lines were captured"_s,
                                                u"reconnect devices, run flutter doctor"_s,
                                                u"captured before timeout"_s, u"paste output logs into chat"_s,
                                                u"compiler/runtime error lines were captured"_s};
    const QString lowered = line.toLower();
    // A label whose message stands on the next line ("Error:" above "x Expression expected").
    const QStringView bare = QStringView(lowered).trimmed();
    // The whole line must equal the label: "Error:" alone is dropped, while "Error: x expected"
    // goes on to the phrase test.
    if (bare == u"error" || bare == u"error:" || bare == u"warning" || bare == u"warning:")
        return true;
    return std::any_of(phrases.cbegin(), phrases.cend(),
                       [&](const QString &phrase) { return lowered.contains(phrase); });
}

QStringList BuildSessionStore::mergeFrameworkErrors(const QStringList &first, const QStringList &second)
{
    // The first list has precedence, since a line of the second that overlaps one already kept is
    // dropped. The limit of 50 covers both lists together.
    QStringList merged;
    for (const QStringList *list : {&first, &second}) {
        for (const QString &line : *list) {
            const QString trimmed = line.trimmed();
            // Filler must go before anything is kept: a bare "error" in the list would make later
            // lines that contain the word look like repeats.
            if (trimmed.isEmpty() || isCannedFiller(trimmed) || overlaps(merged, trimmed))
                continue;
            merged.append(Text::leftGraphemes(trimmed, kErrorLineCharacters));
            if (merged.size() >= kMergedErrorLimit)
                return merged;
        }
    }
    return merged;
}

// Where the line's own reference points, else (Next.js) the location printed above it in the log. A
// file the line only mentions ("no tsconfig.json to check") is no place of the error.
std::optional<BuildLocation::Location> BuildSessionStore::locate(const QString &line) const
{
    return BuildLocation::of(line, m_logs, m_projectRoot);
}

QList<BuildIssueItem> BuildSessionStore::rowsOf(const QStringList &lines, const QString &source) const
{
    QList<BuildIssueItem> rows;
    // Wrapper lines go before the count is taken, so they use up none of the 80 places. Generated
    // files are skipped inside the loop and do use one: of 90 errors the first 80 are looked at,
    // and 5 generated ones among them leave 75 rows.
    const QStringList errors = BuildLogClassifier::withoutWrapperLines(lines);
    const qsizetype rowCount = std::min(errors.size(), kErrorRowLimit);
    for (qsizetype i = 0; i < rowCount; ++i) {
        const QString &line = errors.at(i);
        // The id joins the feed, the position and a hash of the line's beginning. The position
        // keeps two equal lines apart; as it counts skipped lines too, the numbers can have gaps,
        // such as 0, 1, 3.
        const auto hash = static_cast<qint64>(qHash(Text::leftGraphemes(line, 40)));
        const std::optional<BuildLocation::Location> location = locate(line);
        // The tool's own output, made anew by the next build: no issue of the project's.
        if (location && BuildLocation::isGenerated(location->path, m_projectRoot))
            continue;
        // The location was searched in the raw line, before inPlainWords rewords it for the
        // message. Without a location the row has neither path nor line.
        rows.append(
            BuildIssueItem{.id = u"%1-err-%2-%3"_s.arg(source).arg(i).arg(hash),
                           .source = source,
                           .severity = u"error"_s,
                           .message = Text::leftGraphemes(OutsideCause::inPlainWords(line), kRowMessageCharacters),
                           .path = location ? std::optional(location->path) : std::nullopt,
                           .line = location ? location->line : std::nullopt,
                           .fixing = m_fixing,
                           .fixed = false});
    }
    return rows;
}

// Takes the feed's current error lines as the full state: m_errors and the build rows, of whatever
// feed, are replaced, while editor rows stay. A list that is empty after cleaning and follows a
// list with errors thus clears both.
void BuildSessionStore::syncErrors(const QStringList &lines, const QString &source)
{
    const QStringList cleaned = m_cleanedErrors.of(lines, withoutFiller);
    // The lines synchronised last have its key; only other lines are joined to compare keys.
    if (cleaned == m_lastErrorLines || cleaned.join(u'\n') == m_lastErrorKey) {
        // Different lists can share a key: one line "a\nb" and the two lines "a" and "b" join to
        // the same text. Storing the list lets the next equal one match without a join.
        m_lastErrorLines = cleaned;
        // When m_errors was emptied after these lines were taken in, they are put back without
        // rebuilding rows or adding their timeline entries a second time.
        if (m_errors.isEmpty() && !cleaned.isEmpty())
            setErrors(cleaned);
        return;
    }
    m_lastErrorLines = cleaned;
    m_lastErrorKey = cleaned.join(u'\n');
    m_errors = cleaned;

    const QList<BuildIssueItem> buildRows = rowsOf(cleaned, source);
    QList<BuildIssueItem> rows;
    for (const BuildIssueItem &row : std::as_const(m_issues)) {
        if (row.source == kEditorSource && !repeatsBuildRow(row, buildRows))
            rows.append(row);
    }
    rows += buildRows;
    m_issues = rows;
    for (const QString &line : cleaned.mid(0, kErrorEntryLimit))
        appendTimeline(u"error"_s, source, line);
    Q_EMIT changed();
}

// Gives a failed build a row of its own. A row from a build feed is explanation enough and ends
// the work; editor rows and an earlier quote do not count, so a repeated call can replace the
// quote with named errors.
void BuildSessionStore::quoteUnexplainedFailure()
{
    const bool explained = std::any_of(m_issues.cbegin(), m_issues.cend(), [](const BuildIssueItem &row) {
        return row.source != kEditorSource && row.id != kUnexplainedRowId;
    });
    if (explained)
        return;
    // The errors the failure's lines name are its rows, as the chat's feed lists them, until the
    // feed that failed hands in its own.
    const QList<BuildIssueItem> buildRows =
        rowsOf(withoutFiller(BuildLogClassifier::scrubErrors(m_errors, m_logs)), endSource());
    if (!buildRows.isEmpty()) {
        QList<BuildIssueItem> rows;
        for (const BuildIssueItem &row : std::as_const(m_issues)) {
            if (row.id != kUnexplainedRowId && !repeatsBuildRow(row, buildRows))
                rows.append(row);
        }
        setIssues(rows + buildRows);
        return;
    }
    // The failure's lines gave no row, so its last lines are quoted in one row at the top. That
    // row has no place in a file and is not shown as being fixed, even during a repair.
    const QStringList quoted = BuildLogClassifier::lastFailureLines(m_errors, m_logs);
    QList<BuildIssueItem> rows{BuildIssueItem{
        .id = kUnexplainedRowId,
        .source = endSource(),
        .severity = u"error"_s,
        .message = Text::leftGraphemes(quoted.isEmpty() ? u"Build failed — see Output logs"_s : quoted.join(u'\n'),
                                       kRowMessageCharacters),
        .fixing = false,
        .fixed = false}};
    // An earlier quote is left out, so that its fixed id occurs once in the list.
    for (const BuildIssueItem &row : std::as_const(m_issues)) {
        if (row.id != kUnexplainedRowId)
            rows.append(row);
    }
    setIssues(rows);
}

// Replaces the editor rows as a whole: those in m_issues are not carried over, so an empty list
// removes them. Build rows keep their order and come first, less those that are mere device
// status.
void BuildSessionStore::ingestEditorIssues(const QList<EditorIssue> &editorIssues)
{
    QList<BuildIssueItem> buildRows;
    for (const BuildIssueItem &row : std::as_const(m_issues)) {
        if (row.source != kEditorSource && !isDeviceStatus(row.message))
            buildRows.append(row);
    }
    QList<BuildIssueItem> rows = buildRows;
    // The cut comes before the filters: of 100 issues the last 20 are not looked at, even if some
    // of the first 80 are skipped.
    for (const EditorIssue &issue : editorIssues.mid(0, kEditorRowLimit)) {
        if (isDeviceStatus(issue.message))
            continue;
        BuildIssueItem row{.id = issue.id,
                           .source = kEditorSource,
                           .severity = issue.severity,
                           .message = issue.message,
                           .path = issue.path,
                           .line = issue.line,
                           .fixing = m_fixing,
                           .fixed = false};
        if (!repeatsBuildRow(row, buildRows))
            rows.append(std::move(row));
    }
    setIssues(rows);
}

void BuildSessionStore::purgeDeviceStatusNoise()
{
    QList<BuildIssueItem> rows = m_issues;
    rows.removeIf([](const BuildIssueItem &row) { return isDeviceStatus(row.message); });
    QStringList errorLines = m_errors;
    errorLines.removeIf([](const QString &line) { return isDeviceStatus(line); });
    QList<BuildTimelineEntry> entries = m_timeline;
    // Entries of another kind stay in the timeline even when their text is a device status.
    entries.removeIf(
        [](const BuildTimelineEntry &entry) { return entry.kind == u"error"_s && isDeviceStatus(entry.text); });
    setIssues(rows);
    setErrors(errorLines);
    setTimeline(entries);
}

void BuildSessionStore::announceFix(const QString &source, const QStringList &errors, int attempt, int maxAttempts)
{
    // One announcement per feed, attempt and first three errors: a change in the fourth error
    // alone stays silent, while attempt 2 with the same errors is announced again.
    const QString key =
        source + u':' + QString::number(attempt) + u':' + errors.mid(0, kAnnouncementKeyLines).join(QString());
    if (key == m_lastFixKey)
        return;
    m_lastFixKey = key;
    appendTimeline(u"fix"_s, source,
                   u"Qel reading %1 build logs — fixing root causes (attempt %2/%3)"_s.arg(source).arg(attempt).arg(
                       std::max(maxAttempts, 1)));
    const QStringList announced = errors.mid(0, kAnnouncedIssueLimit);
    for (qsizetype i = 0; i < announced.size(); ++i) {
        // The error text is filled in last, so that a "%1" inside it is not taken for a place
        // marker.
        appendTimeline(u"fix"_s, source,
                       u"Issue %1: %2 → diagnosing & applying fix…"_s.arg(i + 1).arg(
                           Text::leftGraphemes(announced.at(i), kAnnouncedIssueCharacters)));
    }
    if (errors.isEmpty())
        appendTimeline(u"fix"_s, source, u"No structured errors yet — scanning full build log for root causes…"_s);
}

void BuildSessionStore::ingestAiFix(const QString &phase, const QStringList &changedPaths,
                                    const QStringList &remainingErrors)
{
    // Cut before the key is built, so two passes that differ only after the fortieth path count as
    // the same.
    const QStringList paths = changedPaths.mid(0, kAiFixPathLimit);
    // The poll loop hands in the same pass on every turn until the chat moves on: one repair, also
    // after the session ended.
    const QString key = phase + u'\n' + paths.join(u'\n');
    const bool repeated = key == m_lastAiFixKey;
    m_lastAiFixKey = key;
    if (!repeated) {
        // Must be set before syncErrors runs, because the rows built there copy m_fixing.
        m_fixing = true;
        m_activeSource = u"ai"_s;
        if (!phase.isEmpty()) {
            appendTimeline(u"fix"_s, u"ai"_s, phase);
            m_status = phase;
        }
        // Rows are marked per changed path, so a pass without paths marks none, not even a row
        // that names no file.
        for (const QString &changed : paths) {
            appendTimeline(u"fix"_s, u"ai"_s, u"Updated %1 to resolve build issues"_s.arg(changed));
            // A row that names no file may be what the pass mends; one that names a file, only when
            // it is that file, by whole path components.
            for (BuildIssueItem &row : m_issues) {
                if (!row.path || row.path->isEmpty() || PathMatch::namesSameFile(*row.path, changed)) {
                    row.fixing = true;
                    row.fixed = false;
                }
            }
        }
        Q_EMIT changed();
    }
    // Runs for a repeated pass too, since the remaining errors can change while phase and paths do
    // not. With unchanged lines it returns early and the marks set above stay; with new lines the
    // build rows are made anew.
    syncErrors(remainingErrors, u"ai"_s);
}

} // namespace qel
