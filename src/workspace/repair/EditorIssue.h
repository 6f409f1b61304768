#pragma once

#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace qel {

// A problem pinned to a file and, where known, a line: from the static scans of the project's
// text or from a file reference in build output.
struct EditorIssue {
    static constexpr QLatin1StringView error{"error"};
    static constexpr QLatin1StringView warning{"warning"};
    // The path of an issue of build output that names no file of the project.
    static constexpr QLatin1StringView wholeProject{"project"};
    static constexpr qsizetype idMessageCharacters = 80;

    QString id = {};
    // A project-relative path (of a scanned file, or where BuildLocation places a build line),
    // "ios/Runner.xcodeproj/project.pbxproj" for a damaged Xcode project, or wholeProject.
    QString path = {};
    std::optional<qint64> line = {}; // from 1; none for the whole file
    QString message = {};
    QString severity = {}; // "error" or "warning"
    QString observation = {};

    // The id joins path, line (0 when none), the message's first 80 characters and the severity
    // with "|". The message is kept whole; without an observation the default advice is used.
    static EditorIssue make(const QString &path, std::optional<qint64> line, const QString &message,
                            const QString &severity = error, const std::optional<QString> &observation = std::nullopt);

    static QString defaultObservation();

    friend bool operator==(const EditorIssue &, const EditorIssue &) = default;
};

} // namespace qel
