#pragma once

#include <QString>

#include <optional>

namespace qel {

// The one attached running app.
class LiveRunPort
{
public:
    virtual ~LiveRunPort() = default;

    virtual void openWebPreview() = 0;
    // The web preview address of the attached run, when one is known.
    virtual std::optional<QString> previewURL() const = 0;
    // A development server started in this folder is attached and live.
    virtual bool servesFolder(const QString &folder) const = 0;
    // Forgets the attached run, ending its whole process tree when killProcess.
    virtual void detach(bool killProcess) = 0;
};

} // namespace qel
