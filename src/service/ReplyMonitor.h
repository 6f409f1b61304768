#pragma once

#include "common/CancelToken.h"

#include <QNetworkReply>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

namespace qel {

struct ReplyTimeouts {
    std::chrono::milliseconds idle;  // longest wait for further data
    std::chrono::milliseconds total; // longest time for the whole exchange
};

// Watches one reply: aborts it when its token is cancelled, a time-out passes or its body grows
// past its limit, and remembers why, so the abort is reported as a cancel, a time-out or an
// oversized reply and not as an error.
class ReplyMonitor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReplyMonitor)

public:
    enum class Abort { None, Cancelled, TimedOut, TooLarge };

    // Becomes a child of reply and dies with it. Without a limit the body may grow as it likes
    // (the event stream, whose reader bounds each line).
    ReplyMonitor(QNetworkReply *reply, ReplyTimeouts timeouts, const CancelTokenPtr &cancel,
                 std::optional<qint64> maxBytes = std::nullopt);

    Abort abortReason() const { return m_abort; }

    // The transport failure of the finished reply as a URL-loading error code (-999 cancelled,
    // -1001 timed out, -1003 host not found, -1103 too large, ...), or nothing when the reply is an HTTP reply
    // or no reply at all.
    std::optional<int> transportErrorCode() const;
    // Whether the finished reply's body stopped short of its declared length. Qt finishes such a
    // reply without an error when the connection closes early, and a cut body must never pass for
    // the whole one. A compressed body is declared by its compressed length, so only a plain one
    // can be measured.
    bool isCutShort(qint64 receivedBytes) const;

private:
    void abortWith(Abort reason);
    void checkSize();

    QNetworkReply *m_reply;
    QTimer m_idleTimer;
    QTimer m_totalTimer;
    std::optional<qint64> m_maxBytes;
    Abort m_abort = Abort::None;
};

} // namespace qel
