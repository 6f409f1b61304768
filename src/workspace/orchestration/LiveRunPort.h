#pragma once

namespace qel {

// The one attached running app.
class LiveRunPort
{
public:
    virtual ~LiveRunPort() = default;

    virtual void openWebPreview() = 0;
    // Forgets the attached run, ending its whole process tree when killProcess.
    virtual void detach(bool killProcess) = 0;
};

} // namespace qel
