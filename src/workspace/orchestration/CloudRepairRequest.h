#pragma once

#include "workspace/repair/FrameworkKind.h"
#include "workspace/repair/ValidationMode.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The cloud repair's request to the service, what it reads of the reply, and what it tells the
// terminal, the chat and the build session.
namespace qel::CloudRepairRequest {

// Exactly "projectId", "maxAttempts" (6) and "logs" (one line naming the stack): no files, errors
// or issues go out.
QJsonObject body(const QString &projectId, const QString &stack);

// The three keys read; a missing key, or one of another type, reads as empty, and a list element
// that is not a text is skipped.
struct Reply {
    QStringList changedPaths;
    QStringList remainingIssues;
    QString explanation;

    static Reply read(const QJsonObject &object);
};

inline constexpr int maxAttempts = 6;
inline constexpr qsizetype explanationLimit = 400;
inline constexpr QLatin1StringView logPrefix{"[repair] "};
inline const QString appliedPhase = QStringLiteral("Cloud repair applied — local agents next");
inline const QString unavailableLine =
    QStringLiteral("[repair] Cloud repair unavailable — agents on this computer will fix from local evidence.");

QString startLine(const QString &stack);
QString analyzingLine(const QString &stack);
QString updatedLine(qsizetype count);
// "[repair] " and the explanation's first 400 characters.
QString explanationLine(const QString &explanation);
// The report of a project that validates clean after the repair.
QString cleanReport(FrameworkKind kind, ValidationMode mode);

} // namespace qel::CloudRepairRequest
