#pragma once

#include <QString>

#include <functional>

namespace qel {

// Receives one output line (or one of the program's own "[qel] " lines) on the main thread.
using LineHandler = std::function<void(const QString &line)>;

// Hands the line to the handler when there is one.
inline void sendLine(const LineHandler &handler, const QString &line)
{
    if (handler)
        handler(line);
}

} // namespace qel
