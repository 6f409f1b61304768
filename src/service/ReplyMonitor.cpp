/*
 * Bounds one network reply by time, size and a cancel token, then translates its outcome into a
 * URL-loading error code. The timers, the token and the size check all end in abortWith(), which
 * records the first reason and aborts the reply. transportErrorCode() looks at that record before
 * Qt's own error, since Qt reports a deliberate abort merely as a cancelled operation. The
 * time-outs run from construction until the reply finishes.
 */
#include "service/ReplyMonitor.h"

#include "service/TransportError.h"

namespace qel {
namespace {

// Nothing means there is no transport failure to report: the reply succeeded, or its error only
// reflects an HTTP status.
std::optional<int> codeForError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return std::nullopt;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return TransportError::CannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
    // The connection dropped before the answer, and the request is not one to send twice.
    case QNetworkReply::ContentReSendError:
        return TransportError::ConnectionLost;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return TransportError::CannotFindHost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return TransportError::TimedOut;
    case QNetworkReply::OperationCanceledError:
        return TransportError::Cancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return TransportError::SecureConnectionFailed;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return TransportError::NotConnectedToInternet;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return TransportError::TooManyRedirects;
    case QNetworkReply::ProtocolUnknownError:
        return TransportError::UnsupportedURL;
    case QNetworkReply::ProtocolFailure:
        return TransportError::CannotParseResponse;
    default:
        break;
    }
    // Qt raises these errors for HTTP statuses, such as ContentNotFoundError for 404 and
    // ProtocolInvalidOperationError for 400. ContentReSendError lies inside the first range too,
    // so the switch has to catch it before this test.
    const bool httpLevel =
        (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
        || error == QNetworkReply::ProtocolInvalidOperationError;
    if (httpLevel)
        return std::nullopt;
    return TransportError::Unknown;
}

} // namespace

ReplyMonitor::ReplyMonitor(QNetworkReply *reply, ReplyTimeouts timeouts, const CancelTokenPtr &cancel,
                           std::optional<qint64> maxBytes)
    : QObject(reply), m_reply(reply), m_maxBytes(maxBytes)
{
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(timeouts.idle);
    m_totalTimer.setSingleShot(true);
    m_totalTimer.setInterval(timeouts.total);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { abortWith(Abort::TimedOut); });
    connect(&m_totalTimer, &QTimer::timeout, this, [this] { abortWith(Abort::TimedOut); });

    // Only the idle timer starts over on activity; the total one keeps running, so a reply that
    // trickles in still ends. Progress may be signalled for a reply that has already finished,
    // which must not start the timer again.
    const auto restartIdle = [this] {
        if (m_reply->isRunning())
            m_idleTimer.start();
    };
    connect(reply, &QNetworkReply::downloadProgress, this, restartIdle);
    connect(reply, &QNetworkReply::uploadProgress, this, restartIdle);
    connect(reply, &QNetworkReply::metaDataChanged, this, restartIdle);
    // checkSize() dereferences the limit unchecked, so it may be connected only when there is one.
    if (m_maxBytes) {
        // Qt throttles its progress signal and gives the last one only once the reply has
        // finished, so the declared length and every arrival are looked at too.
        connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyMonitor::checkSize);
        connect(reply, &QNetworkReply::readyRead, this, &ReplyMonitor::checkSize);
        connect(reply, &QNetworkReply::downloadProgress, this, &ReplyMonitor::checkSize);
    }
    connect(reply, &QNetworkReply::finished, this, [this] {
        m_idleTimer.stop();
        m_totalTimer.stop();
    });

    if (cancel) {
        connect(cancel.get(), &CancelToken::cancelled, this, [this] { abortWith(Abort::Cancelled); });
        // A token cancelled earlier has already sent its signal, so the connection above would not
        // hear it. The timers stay unstarted on this path, as the queued abort ends the reply.
        if (cancel->isCancelled()) {
            // Abort once the caller is awaiting the reply, so its finished signal is seen.
            QMetaObject::invokeMethod(
                this, [this] { abortWith(Abort::Cancelled); }, Qt::QueuedConnection);
            return;
        }
    }
    m_idleTimer.start();
    m_totalTimer.start();
}

// The first reason wins, and a reply that has already finished keeps its own outcome.
void ReplyMonitor::abortWith(Abort reason)
{
    if (m_abort != Abort::None || !m_reply->isRunning())
        return;
    // Set before abort(), which emits finished at once: a handler asking for the error code there
    // must already find the reason.
    m_abort = reason;
    m_reply->abort();
}

// A body announced or grown past the limit is cut off at once, so it never fills memory.
void ReplyMonitor::checkSize()
{
    // With a limit of 1000, a declared length of 5000 aborts as soon as the headers are in, while
    // exactly 1000 waiting bytes still pass. Without a declared length only the waiting bytes
    // count.
    const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (m_reply->bytesAvailable() > *m_maxBytes || (declared.isValid() && declared.toLongLong() > *m_maxBytes))
        abortWith(Abort::TooLarge);
}

std::optional<int> ReplyMonitor::transportErrorCode() const
{
    switch (m_abort) {
    case Abort::Cancelled:
        return TransportError::Cancelled;
    case Abort::TimedOut:
        return TransportError::TimedOut;
    case Abort::TooLarge:
        return TransportError::DataLengthExceedsMaximum;
    case Abort::None:
        break;
    }
    return codeForError(m_reply->error());
}

// With 1000 bytes declared, 600 received is cut short and 1000 is not. Without a declared length
// the answer is false.
bool ReplyMonitor::isCutShort(qint64 receivedBytes) const
{
    const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
    return declared.isValid() && !m_reply->hasRawHeader("Content-Encoding") && receivedBytes < declared.toLongLong();
}

} // namespace qel
