/*
 * Sends a line on as soon as its trimmed text differs from the one before, and holds back only a
 * count, which goes out ahead of the next such line or on flush().
 */
#include "workspace/runners/RepeatedLines.h"

using namespace Qt::StringLiterals;

namespace qel {

RepeatedLines::RepeatedLines(LineHandler onLine) : m_onLine(std::move(onLine)) {}

void RepeatedLines::add(const QString &line)
{
    const QString trimmed = line.trimmed();
    // A blank line is never counted; it also resets m_last, so the same text after it is sent
    // again.
    if (!trimmed.isEmpty() && trimmed == m_last) {
        ++m_repeats;
        return;
    }
    flush();
    m_last = trimmed;
    sendLine(m_onLine, line);
}

void RepeatedLines::flush()
{
    if (m_repeats == 0)
        return;
    sendLine(m_onLine, countLine(m_repeats));
    m_repeats = 0;
}

QString RepeatedLines::countLine(qsizetype repeats)
{
    return u"[qel] … the line above repeated %1 more time%2"_s.arg(repeats).arg(repeats == 1 ? QString() : u"s"_s);
}

} // namespace qel
