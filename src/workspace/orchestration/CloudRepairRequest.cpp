/*
 * Builds the body of the cloud repair request, reads the reply into plain values and words the
 * lines shown around it. Nothing here sends or keeps anything: the caller passes values in and
 * hands the results on.
 */
#include "workspace/orchestration/CloudRepairRequest.h"

#include "common/JsonRead.h"
#include "common/Text.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace qel::CloudRepairRequest {

QJsonObject body(const QString &projectId, const QString &stack)
{
    // The explicit QString makes the joined text one finished value, which becomes the array's
    // single element.
    return {{u"projectId"_s, projectId},
            {u"maxAttempts"_s, maxAttempts},
            {u"logs"_s, QJsonArray{QString(u"Chat build request for "_s + stack)}}};
}

CloudRepairRequest::Reply Reply::read(const QJsonObject &object)
{
    // value_or turns a list that could not be read into an empty one, so callers test for
    // emptiness and need no separate error path.
    return {.changedPaths = JsonRead::stringElements(object.value("changedPaths"_L1)).value_or(QStringList()),
            .remainingIssues = JsonRead::stringElements(object.value("remainingIssues"_L1)).value_or(QStringList()),
            .explanation = JsonRead::string(object, "explanation"_L1, QString())};
}

QString startLine(const QString &stack)
{
    return logPrefix + stack + u" — cloud diagnose, then agents on this computer validate/fix…"_s;
}

QString analyzingLine(const QString &stack)
{
    return u"Analyzing "_s + stack + u" — cloud diagnose, then Classify→Fix→Validate agents on this computer…"_s;
}

QString updatedLine(qsizetype count)
{
    return u"Cloud repair updated "_s + QString::number(count)
           + u" file(s). Synced to local disk. Handing off to ValidateAgent on this computer…"_s;
}

QString explanationLine(const QString &explanation)
{
    // The cut is made before the prefix is added: a longer explanation gives 400 characters plus
    // the 9 of the prefix.
    return logPrefix + Text::leftGraphemes(explanation, explanationLimit);
}

QString cleanReport(FrameworkKind kind, ValidationMode mode)
{
    // The heading names the framework by its label, the bullet the validation mode by its raw
    // value. The empty strings become the blank lines between the sections once joined.
    const QStringList lines{u"✓ "_s + label(kind) + u" already validates clean on this computer."_s,
                            QString(),
                            u"## What I fixed"_s,
                            u"- Cloud diagnose + local ValidateAgent ("_s + rawValue(mode) + u')',
                            QString(),
                            u"## Why"_s,
                            u"- Full local toolchain confirmed zero blocking issues"_s};
    return lines.join(u'\n');
}

} // namespace qel::CloudRepairRequest
