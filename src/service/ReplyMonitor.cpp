#include "service/ReplyMonitor.h"

namespace qel {
namespace {

// URL-loading error codes, as the service's own clients number transport failures.
constexpr int kUnknown = -1;
constexpr int kCancelled = -999;
constexpr int kTimedOut = -1001;
constexpr int kUnsupportedURL = -1002;
constexpr int kCannotFindHost = -1003;
constexpr int kCannotConnectToHost = -1004;
constexpr int kConnectionLost = -1005;
constexpr int kTooManyRedirects = -1007;
constexpr int kNotConnectedToInternet = -1009;
constexpr int kCannotParseResponse = -1017;
constexpr int kSecureConnectionFailed = -1200;

std::optional<int> codeForError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return std::nullopt;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return kCannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return kConnectionLost;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return kCannotFindHost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return kTimedOut;
    case QNetworkReply::OperationCanceledError:
        return kCancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return kSecureConnectionFailed;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return kNotConnectedToInternet;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return kTooManyRedirects;
    case QNetworkReply::ProtocolUnknownError:
        return kUnsupportedURL;
    case QNetworkReply::ProtocolFailure:
        return kCannotParseResponse;
    default:
        break;
    }
    const bool httpLevel =
        (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
        || error == QNetworkReply::ProtocolInvalidOperationError;
    if (httpLevel)
        return std::nullopt;
    return kUnknown;
}

} // namespace

ReplyMonitor::ReplyMonitor(QNetworkReply *reply, ReplyTimeouts timeouts, const CancelTokenPtr &cancel)
    : QObject(reply), m_reply(reply)
{
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(timeouts.idle);
    m_totalTimer.setSingleShot(true);
    m_totalTimer.setInterval(timeouts.total);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { abortWith(Abort::TimedOut); });
    connect(&m_totalTimer, &QTimer::timeout, this, [this] { abortWith(Abort::TimedOut); });

    const auto restartIdle = [this] {
        if (m_reply->isRunning())
            m_idleTimer.start();
    };
    connect(reply, &QNetworkReply::downloadProgress, this, restartIdle);
    connect(reply, &QNetworkReply::uploadProgress, this, restartIdle);
    connect(reply, &QNetworkReply::metaDataChanged, this, restartIdle);
    connect(reply, &QNetworkReply::finished, this, [this] {
        m_idleTimer.stop();
        m_totalTimer.stop();
    });

    if (cancel) {
        connect(cancel.get(), &CancelToken::cancelled, this, [this] { abortWith(Abort::Cancelled); });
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

void ReplyMonitor::abortWith(Abort reason)
{
    if (m_abort != Abort::None || !m_reply->isRunning())
        return;
    m_abort = reason;
    m_reply->abort();
}

std::optional<int> ReplyMonitor::transportErrorCode() const
{
    switch (m_abort) {
    case Abort::Cancelled:
        return kCancelled;
    case Abort::TimedOut:
        return kTimedOut;
    case Abort::None:
        break;
    }
    return codeForError(m_reply->error());
}

} // namespace qel
