#pragma once

#include "common/Expected.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// The Dart VM Service of a running Flutter app, as far as hot reload and restart need it: one
// JSON-RPC request over a WebSocket.
namespace qel::DartVmService {

// The WebSocket address of a VM Service address: "wss" for https, "ws" for anything else; host,
// port and path (the access token segment with its "/") stay as they are.
std::optional<QUrl> webSocketURL(const QString &vmServiceURL);

// The request sent: {"jsonrpc": "2.0", "id": "qel-1", "method": method, "params": {}}.
QByteArray request(const QString &method);

// Sends the request and waits at most `limit` for the first reply; only one with a "result"
// member is a success. The socket is closed with code 1001 (going away) once it was open.
// The failure is a plain sentence on one line.
QCoro::Task<Expected<Done, QString>> call(QUrl address, QString method, std::chrono::milliseconds limit);

} // namespace qel::DartVmService
