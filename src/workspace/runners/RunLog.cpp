/*
 * Turns raw text into trimmed lines, which go to the handler and, until stopKeeping(), also into
 * the lists.
 */
#include "workspace/runners/RunLog.h"

#include "common/Text.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace qel {

std::shared_ptr<RunLog> RunLog::create(ErrorTest isError, LineHandler onLog, qsizetype errorLineLength)
{
    // std::make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<RunLog>(new RunLog(std::move(isError), std::move(onLog), errorLineLength));
}

RunLog::RunLog(ErrorTest isError, LineHandler onLog, qsizetype errorLineLength)
    : m_isError(std::move(isError)), m_onLog(std::move(onLog)), m_errorLineLength(errorLineLength)
{
}

void RunLog::add(const QString &text)
{
    // "\r\n" splits twice, and the empty piece between is skipped. A progress line redrawn with
    // "\r" gives one line per redraw.
    static const QRegularExpression lineBreak(u"[\\n\\r\\v\\f\\x{85}\\x{2028}\\x{2029}]"_s);
    const QStringList pieces = text.split(lineBreak, Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        const QString line = piece.trimmed();
        if (line.isEmpty())
            continue;
        if (m_keeping) {
            m_logs.append(line);
            if (m_isError && m_isError(line))
                m_errors.append(Text::leftGraphemes(line, m_errorLineLength));
        }
        sendLine(m_onLog, line);
    }
}

LineHandler RunLog::sinkOf(const std::shared_ptr<RunLog> &log)
{
    // The handler holds a share of the log, so a late line from a tool still finds it alive.
    return [log](const QString &text) { log->add(text); };
}

QStringList RunLog::unique(const QStringList &items)
{
    QStringList kept;
    for (const QString &item : items) {
        // The limit also bounds the linear contains() below to 40 comparisons per item.
        if (kept.size() >= kUniqueLimit)
            break;
        if (!kept.contains(item))
            kept.append(item);
    }
    return kept;
}

} // namespace qel
