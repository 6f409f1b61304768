#include "support/TestSupport.h"

#include <QTest>

namespace qel::test {
namespace {

QStringList &capturedMessages()
{
    static QStringList messages;
    return messages;
}

QtMessageHandler &chainedHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    capturedMessages().append(message);
    if (chainedHandler())
        chainedHandler()(type, context, message);
}

} // namespace

RefusingAddress::RefusingAddress()
{
    m_socket.bind(QHostAddress::LocalHost, 0);
}

QString RefusingAddress::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_socket.localPort());
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds bound)
{
    return QTest::qWaitFor(condition, int(bound.count()));
}

MessageCapture::MessageCapture()
{
    capturedMessages().clear();
    chainedHandler() = qInstallMessageHandler(captureMessage);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(chainedHandler());
    chainedHandler() = nullptr;
}

QStringList MessageCapture::messages() const
{
    return capturedMessages();
}

bool MessageCapture::contains(const QString &text) const
{
    for (const QString &message : capturedMessages()) {
        if (message.contains(text))
            return true;
    }
    return false;
}

} // namespace qel::test
