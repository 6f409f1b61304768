#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace qel::standin {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// The first header of that name (case-insensitive), or an empty array.
QByteArray headerValue(const HeaderList &headers, const QByteArray &name);

struct HttpRequest {
    QByteArray method;
    QByteArray target; // as sent: path and query
    QString path;      // without the query, still percent-encoded
    QUrlQuery query;
    HeaderList headers; // in the order they arrived
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headerValue(headers, name); }
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    HeaderList headers = {};
};

// One request on one connection and the means to answer it, at once, later or as a stream.
// Dies with its connection; hold it in a QPointer. Without a socket, the request of a client that
// has gone: what answers it goes nowhere.
class HttpExchange final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpExchange)

public:
    explicit HttpExchange(QTcpSocket *socket);

    void respond(const HttpResponse &response);
    // Declares the whole body but sends only its first sentBytes, then closes: a cut reply.
    void respondCut(const HttpResponse &response, qsizetype sentBytes);

    // A chunked body, so that the client can tell a finished stream from a broken one.
    void beginStream(int status, const QByteArray &contentType);
    void writeChunk(const QByteArray &data);
    void finishStream();
    // Resets the connection mid-body: the client sees a transport failure.
    void abortStream();
    // Closes the connection in order, but without the last chunk: the body ends unfinished.
    void closeStream();

    bool isConnected() const;

Q_SIGNALS:
    // The client closed the connection before the answer was complete.
    void clientDisconnected();

private:
    void write(const QByteArray &data);
    void close();

    QTcpSocket *m_socket;
    bool m_answered = false;
};

// A small HTTP/1.1 server on the loopback interface: one request per connection.
class HttpServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpServer)

public:
    using Handler = std::function<void(const HttpRequest &, HttpExchange *)>;

    explicit HttpServer(Handler handler, QObject *parent = nullptr);

    // Port 0 picks a free one.
    bool listen(quint16 port);
    quint16 port() const;
    QString errorString() const;

private:
    void accept();
    void readRequest(QTcpSocket *socket);

    QTcpServer *m_server;
    Handler m_handler;
};

} // namespace qel::standin
