/*
 * Turns a failed run into the text of a repair request in three steps: debugContext picks and
 * bounds the values, contextText prints them as JSON, and requestText sets that JSON inside a
 * fixed prompt. The functions share no state, so each result depends on its arguments alone.
 */
#include "workspace/orchestration/BuildErrorsReport.h"

#include "common/Text.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace qel::BuildErrorsReport {

QJsonObject debugContext(const FailedRun &run)
{
    const QString errorText = run.errors.join(u'\n');
    // Of 100 log lines, mid starts at 20 and keeps 80; of 30 lines the difference is -50, so max
    // starts it at 0 and all stay. The character limit below applies to the joined text, line
    // breaks included.
    const QString logText = run.logs.mid(std::max<qsizetype>(0, run.logs.size() - logTail)).join(u'\n');
    return {{u"project"_s, run.projectId},
            {u"framework"_s, run.framework},
            {u"runtime"_s, run.runtime},
            {u"packageManager"_s, run.packageManager},
            {u"command"_s, run.command},
            {u"stdout"_s, Text::leftGraphemes(logText, outputLimit)},
            {u"stderr"_s, Text::leftGraphemes(errorText, outputLimit)},
            {u"exitCode"_s, run.status},
            {u"stackTrace"_s, Text::leftGraphemes(errorText, stackTraceLimit)},
            {u"affectedFiles"_s, QJsonArray::fromStringList(run.affectedFiles)},
            {u"buildId"_s, run.buildId},
            {u"phase"_s, run.phase}};
}

// Trimming drops the line break Qt writes after the closing brace, so no blank line comes before
// the closing fence in requestText.
QString contextText(const QJsonObject &context)
{
    // A JSON object keeps its keys in ascending order, so the text lists them so. Qt's writer
    // cannot fail on an object of texts.
    return QString::fromUtf8(QJsonDocument(context).toJson(QJsonDocument::Indented)).trimmed();
}

QString requestText(const QString &contextText)
{
    const QStringList lines{
        u"Fix this build/runtime failure. Use the full technical context below."_s,
        QString(),
        u"```json"_s,
        contextText,
        u"```"_s,
        QString(),
        u"Respond with:"_s,
        u"Problem"_s,
        u"Root Cause"_s,
        u"Affected Files"_s,
        u"Planned Fix"_s,
        u"Then apply minimal correct code changes and include Changes Applied / Remaining Issues."_s};
    return lines.join(u'\n');
}

} // namespace qel::BuildErrorsReport
