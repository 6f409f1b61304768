/*
 * Runs an HTTP server on the loopback interface and writes its replies. Each accepted socket calls
 * readRequest as data arrives; once a whole request is buffered, it is parsed and passed to the
 * handler with a new HttpExchange. The exchange answers either with a body of declared length or
 * with a chunked stream. Its m_answered flag lets the first ending win and turns later ones into
 * no-ops. Each ending closes the connection, so a socket serves one request.
 */
#include "standin/HttpServer.h"

#include "service/HttpStatus.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace qel::standin {
namespace {

constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 256 * 1024 * 1024;

QByteArray reasonPhrase(int status)
{
    const QByteArray phrase = HttpStatus::reasonPhrase(status);
    return phrase.isEmpty() ? QByteArray("Status") : phrase;
}

// Leaves the head open: the caller adds the header that frames the body, Content-Length or
// Transfer-Encoding, and then the blank line.
QByteArray statusHead(int status, const QByteArray &contentType, const HeaderList &headers)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n";
    return head;
}

struct ParsedHead {
    HttpRequest request;
    qsizetype contentLength = 0;
};

std::optional<ParsedHead> parseHead(const QByteArray &head)
{
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3)
        return std::nullopt;

    ParsedHead parsed;
    parsed.request.method = requestLine.at(0);
    const QByteArray target = requestLine.at(1);
    parsed.request.target = target;
    // For "/a?b=1" the mark is at 2, so the path is "/a" and the query "b=1".
    const qsizetype mark = target.indexOf('?');
    parsed.request.path = QString::fromUtf8(mark < 0 ? target : target.left(mark));
    if (mark >= 0)
        parsed.request.query.setQuery(QString::fromUtf8(target.mid(mark + 1)));

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // Refuses a line with no colon or with nothing before it; readRequest turns that into a
        // 400.
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        parsed.request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            parsed.contentLength = value.toLongLong(&ok);
            // A negative length would spoil the size sum in readRequest. Without this header the
            // length stays 0 and the request has no body.
            if (!ok || parsed.contentLength < 0)
                return std::nullopt;
        }
    }
    return parsed;
}

} // namespace

QByteArray headerValue(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// The socket is the parent, so the exchange is deleted along with it.
HttpExchange::HttpExchange(QTcpSocket *socket) : QObject(socket), m_socket(socket)
{
    if (!socket)
        return;
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (!m_answered)
            Q_EMIT clientDisconnected();
    });
}

bool HttpExchange::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void HttpExchange::respond(const HttpResponse &response)
{
    respondCut(response, response.body.size());
}

void HttpExchange::respondCut(const HttpResponse &response, qsizetype sentBytes)
{
    if (m_answered)
        return;
    // Set before close(), because the socket may report its disconnect during that call, and
    // clientDisconnected would then be emitted for an answer that was complete.
    m_answered = true;
    QByteArray data = statusHead(response.status, response.contentType, response.headers);
    // Declares the full size even for a cut reply: with a body of 100 bytes and sentBytes of 40,
    // the client is left waiting for 60 when the connection closes.
    data += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
    data += response.body.left(sentBytes);
    write(data);
    close();
}

void HttpExchange::beginStream(int status, const QByteArray &contentType)
{
    // m_answered stays false while the stream is open, so a client that leaves midway is still
    // reported.
    QByteArray head = statusHead(status, contentType, {{"Cache-Control", "no-cache"}});
    head += "Transfer-Encoding: chunked\r\n\r\n";
    write(head);
}

void HttpExchange::writeChunk(const QByteArray &data)
{
    // An empty chunk would be written with size 0, which is the mark that ends a chunked body.
    if (data.isEmpty())
        return;
    // The chunk size is in hexadecimal: 26 bytes are announced as "1a".
    write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
    if (m_socket)
        m_socket->flush();
}

void HttpExchange::finishStream()
{
    if (m_answered)
        return;
    m_answered = true;
    write("0\r\n\r\n");
    close();
}

void HttpExchange::abortStream()
{
    if (m_answered)
        return;
    m_answered = true;
    if (!m_socket)
        return;
    // abort() throws away what is still unsent, so the chunks written so far are flushed first.
    m_socket->flush();
    m_socket->abort();
}

void HttpExchange::closeStream()
{
    if (m_answered)
        return;
    m_answered = true;
    close();
}

void HttpExchange::write(const QByteArray &data)
{
    if (m_socket)
        m_socket->write(data);
}

void HttpExchange::close()
{
    if (m_socket)
        m_socket->disconnectFromHost();
}

HttpServer::HttpServer(Handler handler, QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_handler(std::move(handler))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpServer::accept);
}

bool HttpServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 HttpServer::port() const
{
    return m_server->serverPort();
}

QString HttpServer::errorString() const
{
    return m_server->errorString();
}

void HttpServer::accept()
{
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
    }
}

void HttpServer::readRequest(QTcpSocket *socket)
{
    // The socket buffers what has arrived; parse once the head and the whole body are there.
    const QVariant expected = socket->property("qelExpectedBytes");
    // Once the full size is known, this avoids copying and parsing a large body again at each
    // arrival.
    if (expected.isValid() && socket->bytesAvailable() < expected.toLongLong())
        return;
    // Peeking leaves the bytes in the socket, so each attempt sees the request from its start.
    const QByteArray pending = socket->peek(socket->bytesAvailable());
    const qsizetype headEnd = pending.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // A head that hasn't ended within the limit is dropped without a reply.
        if (pending.size() > kMaxHeaderBytes)
            socket->abort();
        return;
    }
    auto parsed = parseHead(pending.left(headEnd));
    if (!parsed || parsed->contentLength > kMaxBodyBytes) {
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // The 4 is the blank line's "\r\n\r\n": a head of 120 bytes and a body of 30 make 154.
    const qsizetype total = headEnd + 4 + parsed->contentLength;
    if (pending.size() < total) {
        socket->setProperty("qelExpectedBytes", total);
        return;
    }

    socket->read(total);
    // Bytes that arrive later must not start a second request on this socket.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    parsed->request.body = pending.mid(headEnd + 4, parsed->contentLength);
    m_handler(parsed->request, new HttpExchange(socket));
}

} // namespace qel::standin
