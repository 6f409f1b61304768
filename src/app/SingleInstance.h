#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QTimer;

namespace qel {

// One running Qel per user. The first start holds a lock file in the user's runtime folder for its
// whole life and answers later starts on a local socket beside it. While it runs normally it shows
// its window and the later start ends. While it winds down (its windows closed, its last uploads
// still out) or does not answer, the later start waits for the lock, so that the closed window's
// uploads reach the service before any upload of the new start.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    struct Timing {
        // The longest wait for the lock: past it the earlier instance's uploads have timed out.
        std::chrono::milliseconds waitBound;
        // How long the instance holding the lock has to answer, and a caller to ask.
        std::chrono::milliseconds answerBound{3000};
        std::chrono::milliseconds pollInterval{250};
    };

    enum class WaitReason {
        Ending,   // the earlier instance is finishing the work of the window that closed
        NoAnswer, // the earlier instance does not answer
    };
    Q_ENUM(WaitReason)

    SingleInstance(const QString &folder, Timing timing, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The user's runtime folder; empty where there is none.
    static QString userFolder();
    // Where the instance's lock file and its server's socket lie in a folder.
    static QString lockFile(const QString &folder);
    static QString serverName(const QString &folder);

    // Takes the lock, or asks the instance that holds it to show itself. Then exactly one of
    // mayStart and shownElsewhere follows, at once or after a wait. mayStart comes at once when
    // the lock was free or stale, and also when there is no folder to guard with.
    void start();
    bool holdsLock() const;

    // While this instance holds the lock: later starts are told that it is ending.
    void setWindingDown();

Q_SIGNALS:
    void mayStart();
    void shownElsewhere();
    // Emitted whenever the reason of the wait changes.
    void waiting(SingleInstance::WaitReason reason);
    // A later start asks this instance to show its window.
    void showRequested();

private:
    void becomeTheInstance();
    void ask();
    void takeAnswer(QLocalSocket &socket);
    void askEnded();
    void finishAsking();
    void poll();
    void waitFor(WaitReason reason);
    void finishWaiting();
    void answer(QLocalSocket &socket);

    const QString m_folder;
    const Timing m_timing;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    QLocalSocket *m_asking = nullptr;
    QTimer *m_poll;
    QDeadlineTimer m_waitDeadline;
    std::optional<WaitReason> m_waitReason;
    bool m_windingDown = false;
};

} // namespace qel
