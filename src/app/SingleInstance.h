#pragma once

#include <QDeadlineTimer>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QTimer;

namespace qel {

// One running Qel per user. The first start holds a lock file in the user's runtime folder for its
// whole life and answers later starts on a local socket beside it, at once: while it runs normally
// it shows its window and the later start ends; while it winds down it says what it still sends,
// for which projects, and how long it may take at most, and the later start waits for the lock that
// long, so that the closed window's uploads reach the service before any upload of the new start.
// An earlier start that does not answer is waited for a bounded time too. Past either bound the
// later start does not open beside the earlier one by itself: it says so and waits for the user's
// choice (startBeside), or for the lock.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    struct Timing {
        // The longest wait for an earlier start that does not answer.
        std::chrono::milliseconds waitBound;
        // How long the instance holding the lock has to answer, and a caller to ask.
        std::chrono::milliseconds answerBound{3000};
        std::chrono::milliseconds pollInterval{250};
    };

    // What an instance that winds down still does.
    struct Ending {
        QStringList sending; // the titles of the projects whose last changes are on their way
        // The longest it may still take; none while it waits for the user's answer to a question.
        std::optional<std::chrono::milliseconds> within;
    };

    enum class WaitReason {
        Ending,   // the earlier instance is finishing its work
        NoAnswer, // the earlier instance does not answer
    };
    Q_ENUM(WaitReason)

    struct Wait {
        WaitReason reason = WaitReason::NoAnswer;
        Ending ending;        // what the earlier instance said, while it is ending
        QDeadlineTimer until; // the wait's bound; forever while the earlier instance asks the user

        // The same wait, said again: how long the rest takes is in its bound.
        friend bool operator==(const Wait &a, const Wait &b)
        {
            return a.reason == b.reason && a.ending.sending == b.ending.sending
                   && a.ending.within.has_value() == b.ending.within.has_value()
                   && a.until.deadline() == b.until.deadline();
        }
    };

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
    // Past the wait's bound (stillRunning), starts beside the earlier instance.
    void startBeside();

    // While this instance holds the lock: later starts are told that it is ending, and what it
    // still does, asked anew at each answer.
    void setEnding(std::function<Ending()> ending);

Q_SIGNALS:
    void mayStart();
    void shownElsewhere();
    // Emitted whenever what the wait is for, or its bound, changes.
    void waiting(const SingleInstance::Wait &wait);
    // The wait's bound passed and the earlier instance still holds the lock.
    void stillRunning();
    // A later start asks this instance to show its window.
    void showRequested();

private:
    void becomeTheInstance();
    void answer(QLocalSocket &socket);
    QByteArray endingLine() const;
    void ask();
    void takeAnswer(QLocalSocket &socket);
    void askEnded();
    void finishAsking();
    void poll();
    void waitFor(Wait wait);
    void finishWaiting();

    const QString m_folder;
    const Timing m_timing;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    QLocalSocket *m_asking = nullptr;
    QTimer *m_poll;
    std::optional<Wait> m_wait;
    bool m_pastBound = false;
    std::function<Ending()> m_ending;
};

} // namespace qel

Q_DECLARE_METATYPE(qel::SingleInstance::Wait)
