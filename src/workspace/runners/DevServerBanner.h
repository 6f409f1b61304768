#pragma once

#include <QString>

#include <optional>

namespace qel {

// What a development server says of itself as it starts, read line by line until its start is
// decided: the address its banner gives ("- Local: http://localhost:3000" from Next.js,
// "➜  Local:   http://localhost:5173/" from Vite) and its line that says it is ready ("✓ Ready in
// 1.2s"). Only the banner counts: a page's own line naming another local server, or saying
// "ready", is none of it, and the first address given is the server's.
class DevServerBanner final
{
public:
    void read(const QString &line);

    const std::optional<QString> &address() const { return m_address; }
    bool ready() const { return m_ready; }
    // The start failed in words the server's tool uses (a missing script, a command not found).
    bool failed() const { return m_failed; }

    // The address of a banner's address line, without a trailing "/".
    static std::optional<QString> addressIn(const QString &line);
    static bool saysReady(const QString &line);

private:
    std::optional<QString> m_address;
    bool m_ready = false;
    bool m_failed = false;
};

} // namespace qel
