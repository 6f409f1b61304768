/*
 * Reads a proposed plan from JSON, keeps its questions and answers matched, and writes the
 * approved plan back as JSON and as readable text. Reading is strict about types but lenient about
 * absence: a missing or null field becomes empty, while a wrong type refuses the whole plan with a
 * reason. Answers live outside the plan in a map keyed by question id, which is why reading makes
 * those ids unique. Counting, approval and output all walk the plan's questions, so an answer
 * under an unknown id has no effect.
 */
#include "workspace/chat/ProductPlan.h"

#include "common/JsonRead.h"
#include "common/Uuid.h"

#include <QJsonArray>
#include <QSet>

using namespace Qt::StringLiterals;

namespace qel::ProductPlan {

namespace {

// Null is how JSON writers often say "none", so it reads as a missing key, not as a wrong type.
bool isMissing(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

QString wrongType(QLatin1StringView key)
{
    return u'"' + QString(key) + u"\" has the wrong type"_s;
}

// A null "summary" gives an empty text, while the number 5 gives the error that "summary" has the
// wrong type.
Expected<QString, QString> text(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (isMissing(value))
        return QString();
    if (!value.isString())
        return Unexpected(wrongType(key));
    return value.toString();
}

Expected<QStringList, QString> texts(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (isMissing(value))
        return QStringList();
    auto list = JsonRead::stringList(value);
    if (!list)
        return Unexpected(wrongType(key));
    return std::move(*list);
}

Expected<QList<QJsonObject>, QString> objects(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (isMissing(value))
        return QList<QJsonObject>();
    auto list = JsonRead::objectList(value);
    if (!list)
        return Unexpected(wrongType(key));
    return std::move(*list);
}

// One entry with a wrongly typed path or role refuses the whole list, whereas an entry with an
// empty path is just skipped. The role may stay empty.
Expected<QList<PlanFileRef>, QString> files(const QJsonObject &plan)
{
    const auto entries = objects(plan, "files"_L1);
    if (!entries)
        return Unexpected(entries.error());
    QList<PlanFileRef> result;
    for (const QJsonObject &entry : *entries) {
        const auto path = text(entry, "path"_L1);
        const auto role = text(entry, "role"_L1);
        if (!path || !role)
            return Unexpected(u"a file of \"files\" has the wrong type"_s);
        // An empty path names no file.
        if (path->isEmpty())
            continue;
        result.append({*path, *role});
    }
    return result;
}

// Ids are made unique in order of appearance: "q1", "q1" and "" become "q1" and two fresh ids. The
// first holder keeps the sent id, so answers given to an earlier plan can still be matched to it.
Expected<QList<PlanQuestion>, QString> questions(const QJsonObject &plan)
{
    const auto entries = objects(plan, "questions"_L1);
    if (!entries)
        return Unexpected(entries.error());
    QList<PlanQuestion> result;
    QSet<QString> ids;
    for (const QJsonObject &entry : *entries) {
        const auto id = text(entry, "id"_L1);
        const auto question = text(entry, "question"_L1);
        const auto options = texts(entry, "options"_L1);
        if (!id || !question || !options)
            return Unexpected(u"a question of \"questions\" has the wrong type"_s);
        // Skipped before its id is recorded, so a question without text does not take that id from
        // a later one.
        if (question->isEmpty())
            continue;
        // Answers are kept by id, so two questions under one id would share one answer; an empty
        // id is none.
        QString key = id->isEmpty() || ids.contains(*id) ? newUuidText() : *id;
        ids.insert(key);
        result.append({std::move(key), *question, *options});
    }
    return result;
}

// Looks only at content that can be shown: a payload holding nothing but "clear": true counts as
// empty, and so does one whose only file has no path.
bool isEmpty(const ProductPlanPending &plan)
{
    return plan.summary.isEmpty() && plan.architecture.isEmpty() && plan.steps.isEmpty() && plan.assumptions.isEmpty()
           && plan.files.isEmpty() && plan.questions.isEmpty();
}

// Tabs and Unicode space separators, including the no-break space, count; a line feed is a control
// character and does not, so an answer of one line feed is not blank.
bool isTrimmed(QChar ch)
{
    return ch == u'\t' || ch.category() == QChar::Separator_Space;
}

// The answer a build request sends for a question.
QString sentAnswer(const QString &answer)
{
    // Only a blank answer is replaced; any other goes out as typed, with its outer spaces.
    return isBlank(answer) ? u"(use plan assumptions)"_s : answer;
}

} // namespace

// Stops at the first field that fails, so the error names one problem even if there are several.
// The prompt is not part of the payload; it is stored with the plan for the build that follows
// approval.
Expected<ProductPlanPending, QString> read(const QJsonValue &payload, const QString &originalPrompt)
{
    if (!payload.isObject())
        return Unexpected(u"it is not an object"_s);
    const QJsonObject object = payload.toObject();

    const auto summary = text(object, "summary"_L1);
    if (!summary)
        return Unexpected(summary.error());
    const auto architecture = text(object, "architecture"_L1);
    if (!architecture)
        return Unexpected(architecture.error());
    const auto steps = texts(object, "steps"_L1);
    if (!steps)
        return Unexpected(steps.error());
    const auto assumptions = texts(object, "assumptions"_L1);
    if (!assumptions)
        return Unexpected(assumptions.error());
    const auto planned = files(object);
    if (!planned)
        return Unexpected(planned.error());
    const auto asked = questions(object);
    if (!asked)
        return Unexpected(asked.error());
    const QJsonValue clear = object.value("clear"_L1);
    // Checked explicitly because toBool would quietly turn a wrong type, such as the text "true",
    // into false.
    if (!isMissing(clear) && !clear.isBool())
        return Unexpected(wrongType("clear"_L1));

    ProductPlanPending plan{.summary = *summary,
                            .architecture = *architecture,
                            .steps = *steps,
                            .assumptions = *assumptions,
                            .files = *planned,
                            .questions = *asked,
                            .clear = clear.toBool(false),
                            .originalPrompt = originalPrompt};
    // Tested on the finished plan, after files without a path and questions without text were
    // dropped.
    if (isEmpty(plan))
        return Unexpected(u"it is empty"_s);
    return plan;
}

// An empty answer is blank too, as the loop finds nothing to object to.
bool isBlank(const QString &answer)
{
    for (const QChar ch : answer) {
        if (!isTrimmed(ch))
            return false;
    }
    return true;
}

// The result has exactly the plan's question ids as keys; a question without an earlier answer
// gets an empty text.
QMap<QString, QString> answersFor(const ProductPlanPending &plan, const QMap<QString, QString> &answers)
{
    QMap<QString, QString> result;
    for (const PlanQuestion &question : plan.questions)
        result.insert(question.id, answers.value(question.id));
    return result;
}

// A missing answer reads as empty and counts as open: for three questions answered "yes", "  " and
// not at all, the result is 2.
qsizetype unansweredCount(const ProductPlanPending &plan, const QMap<QString, QString> &answers)
{
    qsizetype count = 0;
    for (const PlanQuestion &question : plan.questions) {
        if (isBlank(answers.value(question.id)))
            ++count;
    }
    return count;
}

// The same condition that ChatStore::approvePlanAndBuild applies before it builds, so the two must
// change together.
bool canApprove(const ProductPlanPending &plan, const QMap<QString, QString> &answers)
{
    return plan.clear || unansweredCount(plan, answers) == 0;
}

// Each question is sent with its text beside its id, in plan order, and blank answers are filled
// in by sentAnswer. The clear flag and the original prompt are left out.
QJsonObject approvedPlan(const ProductPlanPending &plan, const QMap<QString, QString> &answers)
{
    QJsonArray files;
    for (const PlanFileRef &file : plan.files)
        files.append(QJsonObject{{u"path"_s, file.path}, {u"role"_s, file.role}});
    QJsonArray answered;
    for (const PlanQuestion &question : plan.questions) {
        answered.append(QJsonObject{{u"id"_s, question.id},
                                    {u"question"_s, question.question},
                                    {u"answer"_s, sentAnswer(answers.value(question.id))}});
    }
    return {{u"summary"_s, plan.summary},
            {u"architecture"_s, plan.architecture},
            {u"steps"_s, QJsonArray::fromStringList(plan.steps)},
            {u"assumptions"_s, QJsonArray::fromStringList(plan.assumptions)},
            {u"files"_s, files},
            {u"answers"_s, answered}};
}

// One entry per question, the answer after an arrow on its own line, with an empty line between
// entries. The text is empty only for a plan without questions, since blank answers are replaced;
// the approval line relies on that for its fallback wording.
QString answersText(const ProductPlanPending &plan, const QMap<QString, QString> &answers)
{
    QStringList entries;
    for (const PlanQuestion &question : plan.questions)
        entries.append(question.question + u"\n→ "_s + sentAnswer(answers.value(question.id)));
    return entries.join(u"\n\n"_s);
}

} // namespace qel::ProductPlan
