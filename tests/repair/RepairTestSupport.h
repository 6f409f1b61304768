/*
 * Lets tests compare editor issues by line, severity and message in one step. findingsOf() reduces
 * the issues to Finding values in their given order, error() and warning() build the expected
 * ones, and the printers make a mismatch readable.
 */
#pragma once

#include "workspace/repair/EditorIssue.h"
#include "workspace/repair/FrameworkKind.h"

#include "support/TestCases.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

namespace qel {

// Stands in qel, the namespace of the type, because Google Test looks a printer up through its
// argument's type.
inline void PrintTo(FrameworkKind kind, std::ostream *out)
{
    *out << rawValue(kind).toStdString();
}

} // namespace qel

namespace qel::test {

// What a test checks of an issue; path, id and observation are checked where they matter.
struct Finding {
    std::optional<qint64> line;
    QString severity;
    QString message;

    friend bool operator==(const Finding &, const Finding &) = default;
};

// A finding without a line shows "-" in its place.
inline void PrintTo(const Finding &f, std::ostream *out)
{
    *out << '{' << (f.line ? std::to_string(*f.line) : std::string("-")) << ", " << f.severity.toStdString() << ", \""
         << f.message.toStdString() << "\"}";
}

inline std::vector<Finding> findingsOf(const QList<EditorIssue> &issues)
{
    std::vector<Finding> findings;
    for (const EditorIssue &issue : issues)
        findings.push_back({issue.line, issue.severity, issue.message});
    return findings;
}

inline Finding error(std::optional<qint64> line, const QString &message)
{
    return {line, QString(EditorIssue::error), message};
}

inline Finding warning(std::optional<qint64> line, const QString &message)
{
    return {line, QString(EditorIssue::warning), message};
}

} // namespace qel::test
