#pragma once

#include "common/Expected.h"
#include "workspace/chat/ProductPlanPending.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

// Reading a product plan the agents sent, and the rules of answering and approving it. Pure.
namespace qel::ProductPlan {

// The plan of a "plan" event. A key that is missing (or null) takes its empty value; a key of
// another type, a list holding an element of another type, or a plan with nothing to show refuses
// the whole plan, with a short reason: a half-read plan must not be approved as if it were the
// agents' plan. A file without a path and a question without text are left out; a question without
// an id, or with an id an earlier question already has, gets a new UUID text as its id.
Expected<ProductPlanPending, QString> read(const QJsonValue &payload, const QString &originalPrompt);

// An answer that is empty once the space separators and tabs at both ends are gone. Line breaks
// are not trimmed, so an answer of one line break counts as given.
bool isBlank(const QString &answer);

// The answers of the plan's questions, by question id: the answer kept under that id, else "".
QMap<QString, QString> answersFor(const ProductPlanPending &plan, const QMap<QString, QString> &answers);

// The questions whose answer (missing counts as "") is blank.
qsizetype unansweredCount(const ProductPlanPending &plan, const QMap<QString, QString> &answers);

// A clear plan may always be approved; another one once every question has an answer.
bool canApprove(const ProductPlanPending &plan, const QMap<QString, QString> &answers);

// The approved plan a build request carries: its texts and lists, the planned files and one
// {"id", "question", "answer"} per question, a blank answer sent as "(use plan assumptions)".
QJsonObject approvedPlan(const ProductPlanPending &plan, const QMap<QString, QString> &answers);

// The answers as the approval's transcript line shows them: each question, a line break, "→ " and
// its answer, separated by a blank line; "" for a plan without questions.
QString answersText(const ProductPlanPending &plan, const QMap<QString, QString> &answers);

} // namespace qel::ProductPlan
