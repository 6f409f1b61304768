#pragma once

#include "common/LineHandler.h"

#include <QString>

namespace qel {

// A tool's identical lines in a row, passed on as the first of them and one line that counts the
// rest: npm prints the same warning for every file it cannot write (thousands on a full disk),
// which would push the run's first lines and its last words out of every log. Main thread.
class RepeatedLines final
{
public:
    explicit RepeatedLines(LineHandler onLine);

    void add(const QString &line);
    // Says the count of repeats still open; called once the tool has ended.
    void flush();

    static QString countLine(qsizetype repeats);

private:
    LineHandler m_onLine;
    QString m_last;
    qsizetype m_repeats = 0;
};

} // namespace qel
