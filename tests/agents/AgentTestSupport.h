/*
 * Makes failed comparisons in the agent tests print categories and root-cause kinds as their raw
 * text, and builds Flutter issues for them.
 */
#pragma once

#include "agents/RootCauseEngine.h"
#include "workspace/repair/FrameworkIssue.h"
#include "workspace/repair/IssueCategory.h"

#include "support/TestCases.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace qel {

// GoogleTest finds PrintTo by argument-dependent lookup, so each overload has to stand in its
// enum's own namespace.
inline void PrintTo(IssueCategory category, std::ostream *out)
{
    *out << rawValue(category).toStdString();
}

namespace RootCauseEngine {
// Kind belongs to the nested namespace.
inline void PrintTo(Kind kind, std::ostream *out)
{
    *out << rawValue(kind).toStdString();
}
} // namespace RootCauseEngine

} // namespace qel

namespace qel::test {

// A Flutter issue as the classification agent makes them.
inline FrameworkIssue issue(IssueCategory category, const QString &message,
                            const std::optional<QString> &path = std::nullopt,
                            std::optional<qint64> line = std::nullopt)
{
    return FrameworkIssue::make(category, FrameworkKind::Flutter, message, path, line);
}

} // namespace qel::test
