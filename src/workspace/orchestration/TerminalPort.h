#pragma once

#include <QString>

namespace qel {

// The in-app terminal as the workspace's log.
class TerminalPort
{
public:
    virtual ~TerminalPort() = default;

    virtual void append(const QString &line) = 0;
    virtual void setCwd(const QString &folder) = 0;
};

} // namespace qel
