/*
 * Builds the Output tab's text and counts from plain values, without touching widgets or keeping
 * state. Callers run shownErrors first and pass its result to compose, which counts and numbers
 * the lines it is given without filtering them again.
 */
#include "workspace/panels/OutputText.h"

#include "common/Text.h"

#include <array>

using namespace Qt::StringLiterals;

namespace qel::OutputText {
namespace {

// These must be in lower case, because isHint lowers the line before searching it.
constexpr std::array kHints{u"no flutter compiler/analyzer", u"reconnect devices, run flutter doctor",
                            u"paste output logs", u"captured before timeout"};

bool isHint(const QString &line)
{
    const QString lowered = line.toLower();
    for (const char16_t *hint : kHints) {
        if (lowered.contains(QStringView(hint)))
            return true;
    }
    return false;
}

} // namespace

// Keeps the order and any duplicates of the lines that remain.
QStringList shownErrors(const QStringList &errorLines)
{
    QStringList shown;
    shown.reserve(errorLines.size());
    for (const QString &line : errorLines) {
        if (!isHint(line))
            shown.append(line);
    }
    return shown;
}

QString compose(const QString &framework, const QString &status, const QStringList &logLines,
                const QStringList &shownErrorLines)
{
    QStringList lines;
    // The 3 covers the status line, the "ERRORS:" heading and the blank line after the errors: 5
    // log lines and 2 errors reserve 10.
    lines.reserve(logLines.size() + shownErrorLines.size() + 3);
    if (!status.isEmpty()) {
        // Joined, not formatted: a status may hold "%1".
        lines.append(u"— "_s + framework.toUpper() + u" · "_s + status + u" · "_s
                     + Text::counted(logLines.size(), u"line"_s, u"lines"_s) + u" · "_s
                     + Text::counted(shownErrorLines.size(), u"issue"_s, u"issues"_s) + u" —"_s);
    }
    if (!shownErrorLines.isEmpty()) {
        lines.append(u"ERRORS:"_s);
        // Numbered from 1 by position among the shown errors, so filtered lines leave no gaps.
        for (qsizetype i = 0; i < shownErrorLines.size(); ++i)
            lines.append(QString::number(i + 1) + u". "_s + shownErrorLines.at(i));
        lines.append(QString());
    }
    lines += logLines;
    return lines.join(u'\n');
}

QString counts(qsizetype logLines, qsizetype issues)
{
    return Text::counted(logLines, u"log line"_s, u"log lines"_s) + u" · "_s
           + Text::counted(issues, u"issue"_s, u"issues"_s);
}

} // namespace qel::OutputText
