#pragma once

#include <QString>
#include <QStringList>

// The text of the Output tab: a summary line, the numbered error lines and the whole log.
namespace qel::OutputText {

// The error lines without the hints that are no errors (matched in any letter case); the log
// lines are never filtered.
QStringList shownErrors(const QStringList &errorLines);

// "— <FRAMEWORK> · <status> · <N> lines · <M> issues —" while there is a status, "ERRORS:" and the
// numbered errors with an empty line after them while there are any, then every log line.
QString compose(const QString &framework, const QString &status, const QStringList &logLines,
                const QStringList &shownErrorLines);

// "<N> log lines · <M> issues".
QString counts(qsizetype logLines, qsizetype issues);

} // namespace qel::OutputText
