#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace qel {

// One clarifying question of a product plan; its answer is stored under its id.
struct PlanQuestion {
    QString id;
    QString question;
    QStringList options; // in the service's order; may be empty

    friend bool operator==(const PlanQuestion &, const PlanQuestion &) = default;
};

// One file the plan will create or change.
struct PlanFileRef {
    QString path;
    QString role; // "" when the service names none

    friend bool operator==(const PlanFileRef &, const PlanFileRef &) = default;
};

// A product plan the agents proposed and wait to have answered and approved.
struct ProductPlanPending {
    QString summary = {};
    QString architecture = {};
    QStringList steps = {};
    QStringList assumptions = {};
    QList<PlanFileRef> files = {};
    QList<PlanQuestion> questions = {};
    bool clear = false;          // ready to build even with questions unanswered
    QString originalPrompt = {}; // sent again as the prompt of the build that approval starts

    friend bool operator==(const ProductPlanPending &, const ProductPlanPending &) = default;
};

} // namespace qel
