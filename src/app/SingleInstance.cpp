#include "app/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

const QByteArray kShow = "show"_ba;
const QByteArray kShown = "shown"_ba;
const QByteArray kEnding = "ending"_ba;
// Longer than any line of the exchange: more without a line end is not ours.
constexpr qint64 kMaxLine = 64;

// The line the socket holds, without its end; absent while it has none.
std::optional<QByteArray> takeLine(QLocalSocket &socket)
{
    if (!socket.canReadLine())
        return std::nullopt;
    return socket.readLine(kMaxLine + 1).trimmed();
}

} // namespace

SingleInstance::SingleInstance(const QString &folder, Timing timing, QObject *parent)
    : QObject(parent), m_folder(folder), m_timing(timing), m_poll(new QTimer(this))
{
    m_poll->setInterval(m_timing.pollInterval);
    connect(m_poll, &QTimer::timeout, this, &SingleInstance::poll);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockFile(const QString &folder)
{
    return folder + u"/qel-desktop.lock"_s;
}

QString SingleInstance::serverName(const QString &folder)
{
    return folder + u"/qel-desktop.socket"_s;
}

QString SingleInstance::userFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

void SingleInstance::start()
{
    if (m_folder.isEmpty()) {
        qWarning("No runtime folder: another Qel of this user may run beside this one.");
        Q_EMIT mayStart();
        return;
    }
    m_lock = std::make_unique<QLockFile>(lockFile(m_folder));
    // Held for the whole life of the instance: only a holder that died makes it stale.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        becomeTheInstance();
        return;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        qWarning("The lock of the running Qel cannot be taken: another Qel of this user may run beside this one.");
        m_lock.reset();
        Q_EMIT mayStart();
        return;
    }
    m_waitDeadline.setRemainingTime(m_timing.waitBound);
    m_poll->start();
    ask();
}

bool SingleInstance::holdsLock() const
{
    return m_lock && m_lock->isLocked();
}

void SingleInstance::setWindingDown()
{
    m_windingDown = true;
}

void SingleInstance::becomeTheInstance()
{
    // A name left by an instance that died; only the lock's holder may take it over.
    QLocalServer::removeServer(serverName(m_folder));
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            answer(*socket);
    });
    if (!m_server->listen(serverName(m_folder)))
        qWarning("Qel cannot listen for its later starts: they wait until this one ends.");
    Q_EMIT mayStart();
}

void SingleInstance::answer(QLocalSocket &socket)
{
    QLocalSocket *const asked = &socket;
    connect(asked, &QLocalSocket::disconnected, asked, &QObject::deleteLater);
    // A caller that never asks is not kept.
    QTimer::singleShot(m_timing.answerBound, asked, [asked] { asked->abort(); });
    const auto onData = [this, asked] {
        const std::optional<QByteArray> line = takeLine(*asked);
        if (!line) {
            if (asked->bytesAvailable() > kMaxLine)
                asked->abort();
            return;
        }
        if (*line != kShow) {
            asked->abort();
            return;
        }
        if (m_windingDown) {
            asked->write(kEnding + '\n');
        } else {
            Q_EMIT showRequested();
            asked->write(kShown + '\n');
        }
        asked->disconnectFromServer();
    };
    connect(asked, &QLocalSocket::readyRead, this, onData);
    onData();
}

void SingleInstance::ask()
{
    auto *const socket = new QLocalSocket(this);
    m_asking = socket;
    connect(socket, &QLocalSocket::connected, socket, [socket] { socket->write(kShow + '\n'); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { takeAnswer(*socket); });
    // What arrived before the end still counts.
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        takeAnswer(*socket);
        if (m_asking == socket)
            askEnded();
    });
    connect(socket, &QLocalSocket::errorOccurred, this, [this, socket] {
        takeAnswer(*socket);
        if (m_asking == socket)
            askEnded();
    });
    QTimer::singleShot(m_timing.answerBound, socket, [this, socket] {
        if (m_asking == socket)
            askEnded();
    });
    socket->connectToServer(serverName(m_folder));
}

void SingleInstance::takeAnswer(QLocalSocket &socket)
{
    if (m_asking != &socket)
        return;
    const std::optional<QByteArray> line = takeLine(socket);
    if (!line) {
        if (socket.bytesAvailable() > kMaxLine)
            askEnded();
        return;
    }
    if (*line == kShown) {
        finishWaiting();
        Q_EMIT shownElsewhere();
    } else if (*line == kEnding) {
        finishAsking();
        waitFor(WaitReason::Ending);
    } else {
        askEnded();
    }
}

void SingleInstance::askEnded()
{
    finishAsking();
    // Told once that the earlier instance is ending, the wait keeps that reason.
    if (m_waitReason != WaitReason::Ending)
        waitFor(WaitReason::NoAnswer);
}

void SingleInstance::finishAsking()
{
    if (!m_asking)
        return;
    QLocalSocket *const socket = std::exchange(m_asking, nullptr);
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

void SingleInstance::waitFor(WaitReason reason)
{
    if (m_waitReason == reason)
        return;
    m_waitReason = reason;
    Q_EMIT waiting(reason);
}

void SingleInstance::poll()
{
    if (m_lock->tryLock(0)) {
        finishWaiting();
        becomeTheInstance();
        return;
    }
    if (m_waitDeadline.hasExpired()) {
        // By now every upload of the earlier instance has timed out; starting beside it is safe
        // for the service's copy.
        qWarning("The earlier Qel has not ended: this one starts beside it.");
        finishWaiting();
        m_lock.reset();
        Q_EMIT mayStart();
        return;
    }
    // A hung instance may answer later; one that is ending will not change its answer.
    if (!m_asking && m_waitReason != WaitReason::Ending)
        ask();
}

void SingleInstance::finishWaiting()
{
    m_poll->stop();
    finishAsking();
}

} // namespace qel
