#include "app/SingleInstance.h"

#include "common/JsonRead.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
// Followed by what the instance still does, as a JSON object.
const QByteArray kEnding = "ending "_ba;
// Longer than any line of the exchange, the titles of many projects included: more without a line
// end is not ours.
constexpr qint64 kMaxLine = 64 * 1024;

// The line the socket holds, without its end; absent while it has none.
std::optional<QByteArray> takeLine(QLocalSocket &socket)
{
    if (!socket.canReadLine())
        return std::nullopt;
    return socket.readLine(kMaxLine + 1).trimmed();
}

QByteArray toJson(const SingleInstance::Ending &ending)
{
    QJsonObject object{{u"sending"_s, QJsonArray::fromStringList(ending.sending)}};
    if (ending.within)
        object.insert(u"withinMs"_s, double(ending.within->count()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// An ending line's detail; absent when it is not what an instance says.
std::optional<SingleInstance::Ending> endingFrom(QByteArrayView detail)
{
    const QJsonDocument document = QJsonDocument::fromJson(detail.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    SingleInstance::Ending ending;
    for (const QJsonValue &title : object.value("sending"_L1).toArray()) {
        if (title.isString())
            ending.sending.append(title.toString());
    }
    if (const std::optional<qint64> within = JsonRead::integer(object, "withinMs"_L1); within && *within >= 0)
        ending.within = std::chrono::milliseconds(*within);
    return ending;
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
    m_poll->start();
    ask();
}

bool SingleInstance::holdsLock() const
{
    return m_lock && m_lock->isLocked();
}

void SingleInstance::startBeside()
{
    if (!m_pastBound)
        return;
    qWarning("The earlier Qel has not ended: this one starts beside it, as the user chose.");
    finishWaiting();
    m_lock.reset();
    Q_EMIT mayStart();
}

void SingleInstance::setEnding(std::function<Ending()> ending)
{
    m_ending = std::move(ending);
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
        if (m_ending) {
            asked->write(endingLine());
        } else {
            Q_EMIT showRequested();
            asked->write(kShown + '\n');
        }
        asked->disconnectFromServer();
    };
    connect(asked, &QLocalSocket::readyRead, this, onData);
    onData();
}

QByteArray SingleInstance::endingLine() const
{
    return kEnding + toJson(m_ending()) + '\n';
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
        return;
    }
    const std::optional<Ending> ending =
        line->startsWith(kEnding) ? endingFrom(QByteArrayView(*line).sliced(kEnding.size())) : std::nullopt;
    if (!ending) {
        askEnded();
        return;
    }
    finishAsking();
    // Its own bound, and time for its exit after it. Said again, a bound is never put off: an
    // instance that keeps saying it ends soon does not keep this one waiting.
    QDeadlineTimer until = ending->within ? QDeadlineTimer(*ending->within + m_timing.answerBound)
                                          : QDeadlineTimer(QDeadlineTimer::Forever);
    if (m_wait && m_wait->reason == WaitReason::Ending && m_wait->until < until)
        until = m_wait->until;
    waitFor({WaitReason::Ending, *ending, until});
}

void SingleInstance::askEnded()
{
    finishAsking();
    // It may have ended as it was asked.
    if (m_lock->tryLock(0)) {
        finishWaiting();
        becomeTheInstance();
        return;
    }
    // Told that the earlier instance is ending, the wait keeps that reason and its bound.
    if (m_wait && m_wait->reason == WaitReason::Ending)
        return;
    if (!m_wait)
        waitFor({WaitReason::NoAnswer, {}, QDeadlineTimer(m_timing.waitBound)});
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

void SingleInstance::waitFor(Wait wait)
{
    if (m_wait == wait)
        return;
    m_wait = wait;
    Q_EMIT waiting(wait);
}

void SingleInstance::poll()
{
    if (m_lock->tryLock(0)) {
        finishWaiting();
        becomeTheInstance();
        return;
    }
    if (!m_pastBound && m_wait && m_wait->until.hasExpired()) {
        // Started beside it, the earlier instance's uploads could reach the service after this
        // one's: the user decides, knowing it.
        m_pastBound = true;
        finishAsking();
        Q_EMIT stillRunning();
        return;
    }
    // A hung instance may answer later, also past the bound; one that is ending says how far it got.
    if (!m_asking)
        ask();
}

void SingleInstance::finishWaiting()
{
    m_poll->stop();
    finishAsking();
}

} // namespace qel
