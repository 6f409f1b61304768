#pragma once

#include "common/CancelToken.h"

#include <QCoro/QCoroTask>

namespace qel {

// The project's environment link and this computer's local agents.
class EnvironmentPort
{
public:
    virtual ~EnvironmentPort() = default;

    // One keep-alive step of the link.
    virtual QCoro::Task<> maintain(CancelTokenPtr cancel) = 0;
    // Ends the local agent processes.
    virtual void stopLocalAgents() = 0;
};

} // namespace qel
