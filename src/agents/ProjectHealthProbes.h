#pragma once

#include "common/LineHandler.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>

namespace qel {

class AgentCancelGate;

// The local HTTP probes of the health check: they go only to loopback addresses, follow only
// same-origin redirects and read at most the first bytes of a body.
namespace ProjectHealthProbes {

inline constexpr qsizetype bodyBytesRead = 120;

struct ProbeResult {
    int status = 0; // 0: no HTTP reply
    QString text;   // the first bytes of the body when they are UTF-8, line feeds as spaces
};

struct ProbeRun {
    QStringList lines;
    QStringList issues;
};

struct ProbeTargets {
    QList<QUrl> servers; // in the order they are tried
    std::chrono::milliseconds serverTimeout;
    std::chrono::milliseconds routeTimeout;
    // Above zero, the first server is the live run's own, which may still be starting (not yet
    // listening, or building the page it is asked for): it is asked until it answers or this
    // much time has passed.
    std::chrono::milliseconds liveServerStartLimit{0};
};

// http(s) on a loopback address or "localhost".
bool isLoopback(const QUrl &url);

// One GET with the health agent's user agent; a transport error, a time-out before any reply, a
// Stop raised on the switch (when one is given, it must outlive the task) or an address that is
// not loopback is status 0.
QCoro::Task<ProbeResult> httpProbe(QUrl url, std::chrono::milliseconds timeout,
                                   const AgentCancelGate *stopSwitch = nullptr);

// The routes below "app/api", "src/app/api" and "pages/api" of the Node root, "health", "status"
// and "ping" routes first. Links are not followed.
QStringList discoverApiRoutes(const QString &projectRoot);

// The route's address below the base, its characters kept in the path.
QUrl routeUrl(const QUrl &base, const QString &route);

// Finds the first server that answers (any HTTP reply) and probes at most 8 routes on it; lines
// also go to onLog. The stop switch ends the search or the route probes at once, the request and
// the pause under way included. The gate must outlive the task.
QCoro::Task<ProbeRun> probeLocalApis(QString projectRoot, ProbeTargets targets, AgentCancelGate &stopSwitch,
                                     LineHandler onLog);

// A body's text with database addresses and other addresses that carry credentials hidden.
QString withoutAddresses(const QString &text);

} // namespace ProjectHealthProbes

} // namespace qel
