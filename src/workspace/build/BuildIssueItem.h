#pragma once

#include <QString>

#include <optional>

namespace qel {

// One issue row of the build session. source: "flutter", "next", "ai", "editor", or "build" for
// rows the Issues panel makes from the run's error lines.
struct BuildIssueItem {
    QString id = {};
    QString source = {};
    QString severity = {};
    QString message = {};
    std::optional<QString> path = std::nullopt;
    std::optional<qint64> line = std::nullopt; // from 1
    bool fixing = false;                       // a repair of it runs
    bool fixed = false;

    friend bool operator==(const BuildIssueItem &, const BuildIssueItem &) = default;
};

} // namespace qel
