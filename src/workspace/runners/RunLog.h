#pragma once

#include "common/LineHandler.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace qel {

// The log and error lists of one runner call, and the line sink that fills them. Every text the
// call sees (tool output, its own "[qel] " lines, a repair's lines) is split at line breaks and
// trimmed; blank pieces are dropped, the rest go to the log list and on to onLog, and those the
// call's error test picks go, cut to 500 characters, to the error list. Shared: a tool left
// running keeps feeding it after the call has returned.
class RunLog final
{
public:
    using ErrorTest = std::function<bool(const QString &line)>;

    static constexpr qsizetype kErrorLineLength = 500;
    static constexpr qsizetype kUniqueLimit = 40;

    static std::shared_ptr<RunLog> create(ErrorTest isError, LineHandler onLog,
                                          qsizetype errorLineLength = kErrorLineLength);

    void add(const QString &text);
    // A handler that feeds this log for as long as anyone holds it.
    static LineHandler sinkOf(const std::shared_ptr<RunLog> &log);

    // Once the call has returned nobody reads the lists: a tool that keeps running (a dev server,
    // an app on a device) then only has its lines passed on, so they cannot grow without end.
    void stopKeeping() { m_keeping = false; }
    // The call's own failure message, kept as it is.
    void addError(const QString &error)
    {
        if (m_keeping)
            m_errors.append(error);
    }

    const QStringList &logs() const { return m_logs; }
    const QStringList &errors() const { return m_errors; }
    // Where the lists stand now, so that a later attempt's lines can be told apart.
    struct Mark {
        qsizetype logs = 0;
        qsizetype errors = 0;
    };
    Mark mark() const { return {m_logs.size(), m_errors.size()}; }
    QStringList logsSince(const Mark &mark) const { return m_logs.mid(mark.logs); }
    QStringList errorsSince(const Mark &mark) const { return m_errors.mid(mark.errors); }

    // First occurrences in their order, at most kUniqueLimit of them.
    static QStringList unique(const QStringList &items);

private:
    RunLog(ErrorTest isError, LineHandler onLog, qsizetype errorLineLength);

    ErrorTest m_isError;
    LineHandler m_onLog;
    qsizetype m_errorLineLength;
    QStringList m_logs;
    QStringList m_errors;
    bool m_keeping = true;
};

} // namespace qel
