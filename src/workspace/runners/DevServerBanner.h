#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace qel {

// What a development server says of itself as it starts, read line by line until its start is
// decided: the addresses its banner gives ("- Local: http://localhost:3000" from Next.js,
// "➜  Local:   http://localhost:5173/" from Vite) and its line that says it is ready ("✓ Ready in
// 1.2s"). Only the banner counts: a page's own line naming another local server, or saying
// "ready", is none of it. A dev script may print another program's banner before the server's
// own, so the server's address is the last one Next.js gave, else the last one given, unless
// the ports the server's own processes listen on tell which one is its own.
class DevServerBanner final
{
public:
    // The most addresses kept; older ones are forgotten.
    static constexpr qsizetype kKeptAddresses = 16;

    void read(const QString &line);

    // The address given last on one of those ports, Next.js's own first; with no port known
    // (nothing found listening), the address Next.js's banner gave last. None while no address
    // given is on one of them, or with no port known, while Next.js's banner gave none.
    std::optional<QString> addressOn(const QSet<quint16> &listening) const;
    bool ready() const { return m_ready; }
    // The ports Node's inspector listens on ("Debugger listening on ws://127.0.0.1:9229/…", a
    // script's NODE_OPTIONS='--inspect'): never the page's.
    const QSet<quint16> &inspectorPorts() const { return m_inspectorPorts; }
    // The start failed in words the server's tool uses (a missing script, a command not found).
    bool failed() const { return m_failed; }

    static bool saysReady(const QString &line);

private:
    struct Given {
        QString address;     // without a trailing "/"
        bool nextJs = false; // in Next.js's form
        bool inNextBanner = false;
    };
    // The address a banner's address line gives.
    static std::optional<Given> givenIn(const QString &line);
    // "▲ Next.js 14.2.5": the lines after it are its banner.
    static bool headsNextBanner(const QString &line);
    static bool continuesNextBanner(const QString &line);
    // Next.js's own first, each kind newest first.
    QList<Given> byPreference() const;

    QList<Given> m_addresses;
    QSet<quint16> m_inspectorPorts;
    // Since the "▲ Next.js" heading, with only the banner's own lines after it.
    bool m_inNextBanner = false;
    bool m_ready = false;
    bool m_failed = false;
};

} // namespace qel
