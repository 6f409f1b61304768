/*
 * Gives a folder to one holder at a time, keyed by the resolved path of its working copy.
 * acquire() loops while the key is in m_held, sleeping until a release, a Stop for its ticket or
 * its limit, then inserts the key and returns a Hold. The end of that Hold removes the key and
 * emits released(), which wakes the waiters to look again, in no promised order.
 */
#include "workspace/run/FolderGate.h"

#include "common/AppPaths.h"
#include "common/CancelToken.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

namespace qel {

FolderGate::Hold::Hold(FolderGate &gate, QString folder) : m_gate(&gate), m_folder(std::move(folder)) {}

FolderGate::Hold::Hold(Hold &&other) noexcept
    : m_gate(std::exchange(other.m_gate, nullptr)), m_folder(std::move(other.m_folder))
{
}

FolderGate::Hold &FolderGate::Hold::operator=(Hold &&other) noexcept
{
    if (this != &other) {
        // The gate pointer is a QPointer, so a hold that outlives its gate releases nothing.
        if (m_gate)
            m_gate->release(m_folder);
        m_gate = std::exchange(other.m_gate, nullptr);
        m_folder = std::move(other.m_folder);
    }
    return *this;
}

FolderGate::Hold::~Hold()
{
    if (m_gate)
        m_gate->release(m_folder);
}

FolderGate::FolderGate(BuildProcessKillSwitch &killSwitch, QObject *parent) : QObject(parent), m_killSwitch(killSwitch)
{
}

QString FolderGate::keyOf(const QString &folder)
{
    const QFileInfo info(AppPaths::workingCopyAround(QFileInfo(folder).absoluteFilePath()));
    // Empty for a path that does not exist, hence the fallback to the cleaned absolute path.
    const QString resolved = info.canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : resolved;
}

QCoro::Task<std::optional<FolderGate::Hold>> FolderGate::acquire(QString folder,
                                                                 BuildProcessKillSwitch::StopTicket stop,
                                                                 std::chrono::milliseconds limit,
                                                                 std::function<void(const QString &)> onWait)
{
    const QPointer<FolderGate> self(this);
    const QString key = keyOf(folder);
    const QDeadlineTimer deadline(limit);
    bool told = false;
    while (m_held.contains(key)) {
        if (m_killSwitch.wasStopped(stop) || deadline.hasExpired())
            co_return std::nullopt;
        if (!told && onWait)
            onWait(QFileInfo(key).fileName());
        told = true;
        // Rounded up: 0.4 ms left sleeps 1 ms, where rounding down to 0 would spin the loop.
        co_await waitForChange(stop, std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()));
        // The gate may have been destroyed during the wait, so this comes before its members are
        // touched again.
        if (!self)
            co_return std::nullopt;
    }
    // A stopped run starts no install.
    if (m_killSwitch.wasStopped(stop))
        co_return std::nullopt;
    // No co_await lies between the last look at m_held and this insert, so two waiters woken by
    // one release cannot both take the key.
    m_held.insert(key);
    co_return Hold(*this, key);
}

void FolderGate::release(const QString &key)
{
    if (m_held.remove(key))
        Q_EMIT released();
}

QCoro::Task<> FolderGate::waitForChange(BuildProcessKillSwitch::StopTicket stop, std::chrono::milliseconds bound)
{
    const CancelTokenPtr changed = CancelToken::create();
    connect(this, &FolderGate::released, changed.get(), &CancelToken::cancel);
    connect(&m_killSwitch, &BuildProcessKillSwitch::stopped, changed.get(),
            [killSwitch = &m_killSwitch, stop, token = changed.get()] {
                if (killSwitch->wasStopped(stop))
                    token->cancel();
            });
    co_await sleepFor(bound, changed);
}

} // namespace qel
