#pragma once

#include "workspace/run/BuildProcessKillSwitch.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace qel {

// One toolchain step per folder at a time: a package install (npm install, flutter pub get), a
// type check, a build, a development server's start, and the device and native builds with the
// tools they run (flutter create, pod install, xcodebuild, swift build). Two of them racing over
// one node_modules, lockfile, Pods folder or build output (.next) can leave both broken, and the
// failure they cause is no fault of the code. A folder inside a project's working copy counts as
// the whole working copy: a step in its "web" folder and one at its root use the same project. A
// runner takes the folder before its step starts and keeps it until the step has ended; another
// step in the folder (the same folder through a link too) waits until then. Nothing but the end of
// the step frees a hold. The wait ends early, with no hold, on a Stop aimed at the waiting run
// (leaving the project stops every run) and when the waiting step's own time limit passes:
// nothing starts then. Held by the build-process switch whose Stops it heeds. Main thread only.
class FolderGate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderGate)

public:
    // The folder is held while it lives.
    class Hold final
    {
    public:
        Hold(Hold &&other) noexcept;
        // Releases the folder it held, then holds the other's.
        Hold &operator=(Hold &&other) noexcept;
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        ~Hold();

    private:
        friend class FolderGate;
        Hold(FolderGate &gate, QString folder);

        QPointer<FolderGate> m_gate;
        QString m_folder;
    };

    explicit FolderGate(BuildProcessKillSwitch &killSwitch, QObject *parent = nullptr);

    // The folder for one step, once no other step holds it. onWait hears once, with the folder's
    // name, that another step holds it. None after a Stop aimed at the ticket or once
    // the limit has passed while waiting.
    QCoro::Task<std::optional<Hold>> acquire(QString folder, BuildProcessKillSwitch::StopTicket stop,
                                             std::chrono::milliseconds limit,
                                             std::function<void(const QString &folderName)> onWait = {});
    bool isHeld(const QString &folder) const { return m_held.contains(keyOf(folder)); }

Q_SIGNALS:
    void released();

private:
    // The path through links of the working copy the folder lies in (see AppPaths), so two
    // spellings of one folder, and two folders of one project, are one key.
    static QString keyOf(const QString &folder);
    void release(const QString &key);
    // Until a hold is released, a Stop aimed at the ticket, or the bound.
    QCoro::Task<> waitForChange(BuildProcessKillSwitch::StopTicket stop, std::chrono::milliseconds bound);

    BuildProcessKillSwitch &m_killSwitch;
    QSet<QString> m_held;
};

} // namespace qel
