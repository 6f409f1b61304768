#pragma once

#include "workspace/repair/FrameworkKind.h"
#include "workspace/repair/IssueCategory.h"

#include <QString>

#include <optional>

namespace qel {

// One classified build problem. Issues with the same id are the same problem to the repair loop,
// even when their messages differ after the 80th character.
struct FrameworkIssue {
    static constexpr qsizetype maxMessageCharacters = 600;
    static constexpr qsizetype idMessageCharacters = 80;

    QString id;
    IssueCategory category = IssueCategory::Unknown;
    FrameworkKind framework = FrameworkKind::Flutter;
    QString message;
    std::optional<QString> path; // as the tool output named it
    std::optional<qint64> line;

    // The id joins kind, category, path ("" when none), line (0 when none) and the message's first
    // 80 characters with "|"; the message is kept to its first 600 characters.
    static FrameworkIssue make(IssueCategory category, FrameworkKind framework, const QString &message,
                               const std::optional<QString> &path = std::nullopt,
                               std::optional<qint64> line = std::nullopt);

    // "[<label>] <path>:<line> — <message>"; without a path neither path nor line is shown.
    QString display() const;

    friend bool operator==(const FrameworkIssue &, const FrameworkIssue &) = default;
};

} // namespace qel
