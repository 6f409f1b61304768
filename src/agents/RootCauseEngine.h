#pragma once

#include "workspace/repair/FrameworkIssue.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// Groups the issues of a failed build into the few causes behind them, so that the repair loop
// fixes a cause once instead of each of its errors. Stateless and pure: may run on any thread.
namespace qel::RootCauseEngine {

enum class Kind {
    Toolchain,
    Dependency,
    Config,
    MissingFile,
    ImportPath,
    Navigation,
    Syntax,
    UndefinedSymbol,
    Api,
    Type,
    Lint,
    Unknown,
};

inline constexpr std::array allKinds{Kind::Toolchain,  Kind::Dependency, Kind::Config, Kind::MissingFile,
                                     Kind::ImportPath, Kind::Navigation, Kind::Syntax, Kind::UndefinedSymbol,
                                     Kind::Api,        Kind::Type,       Kind::Lint,   Kind::Unknown};

// The case name as text: "toolchain", "missingFile", "undefinedSymbol", ...
QString rawValue(Kind kind);
// An exact, case-sensitive raw value; any other text gives nothing.
std::optional<Kind> kindFromRawValue(QStringView text);
// The repair order: a lower number is repaired first. Several kinds share a number, and the
// numbers do not follow the order of declaration.
int priority(Kind kind);
QString label(Kind kind);
// The confidence every cause of this kind is given, between 0 and 1.
double confidence(Kind kind);

// One root cause: the issue it was found from and the issues expected to clear with it.
struct Cause {
    QString id; // the primary issue's id
    Kind kind = Kind::Unknown;
    QString title;
    double confidence = 0;
    QList<FrameworkIssue> primary;
    QList<FrameworkIssue> cascade; // in input order

    // The issue to repair for this cause. A cause holds at least one issue.
    const FrameworkIssue &representative() const;
    qsizetype impact() const;
    // Ranks causes of equal priority: confident causes that explain many issues first.
    double score() const;
    // "<title> — <confidence>% confidence, <impact> issue(s)[, <n> cascading]"
    QString summary() const;

    friend bool operator==(const Cause &, const Cause &) = default;
};

// Every issue gets a kind, from its category and message; `Unknown` when no rule applies.
Kind kind(const FrameworkIssue &issue);
// What the issue is about (a missing name, import target, module or package), lower-cased.
std::optional<QString> subject(const FrameworkIssue &issue);

// The causes of the issues in repair order: by the priority of their kind, a line that only says
// the build failed ("Failed to compile.") after every other. Repeated reports of one thing form
// one cause; an issue expected to clear with an earlier cause joins its cascade instead of forming
// its own.
QList<Cause> analyze(const QList<FrameworkIssue> &issues);
// One issue per cause, the representative, in the causes' order.
QList<FrameworkIssue> repairOrder(const QList<FrameworkIssue> &issues);
// The plan shown to the user: a heading, the first five causes and the closing plan line; empty
// for no causes. `totalIssues` is the number of issues reported.
QString planText(const QList<Cause> &causes, qsizetype totalIssues);

} // namespace qel::RootCauseEngine
