#pragma once

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace qel::bench {

// Sleeping processes, each holding the same files open, for as long as the object lives: a
// computer where other programs hold many open files. They are not children of this process (a
// shell starts them and goes), as another program's processes are not the app's.
class BusyComputer
{
public:
    static constexpr int openPerProcess = 50;

    explicit BusyComputer(int processes)
    {
        if (processes == 0)
            return;
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Before the opens, which may take the pipe's number.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        for (int fd = 0; fd < openPerProcess; ++fd) {
            const QByteArray path = QFile::encodeName(m_files.filePath(QStringLiteral("held-%1").arg(fd)));
            QFile(QString::fromUtf8(path)).open(QIODevice::WriteOnly);
            posix_spawn_file_actions_addopen(&actions, 3 + fd, path.constData(), O_RDWR, 0);
        }
        QByteArray script = "i=0; while [ $i -lt " + QByteArray::number(processes)
                            + " ]; do sleep 3600 </dev/null >/dev/null 2>&1 & echo $!; i=$((i + 1)); done";
        char shell[] = "sh";
        char command[] = "-c";
        char *arguments[] = {shell, command, script.data(), nullptr};
        // Orphans go to init, not to this process, even where it adopts its descendants' orphans.
        int adopting = 0;
        ::prctl(PR_GET_CHILD_SUBREAPER, &adopting, 0, 0, 0);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
        pid_t starter = -1;
        const bool started = posix_spawnp(&starter, "sh", &actions, nullptr, arguments, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        QByteArray pids;
        char buffer[4096];
        for (ssize_t got; started && (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
            if (got > 0)
                pids.append(buffer, got);
            else if (errno != EINTR)
                break;
        }
        ::close(out[0]);
        if (started)
            ::waitpid(starter, nullptr, 0);
        ::prctl(PR_SET_CHILD_SUBREAPER, adopting, 0, 0, 0);
        for (const QByteArray &line : pids.split('\n')) {
            if (const pid_t pid = pid_t(line.trimmed().toInt()); pid > 1)
                m_pids.push_back(pid);
        }
    }

    ~BusyComputer()
    {
        // Init reaps them.
        for (const pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
    }

    BusyComputer(const BusyComputer &) = delete;
    BusyComputer &operator=(const BusyComputer &) = delete;

    qsizetype size() const { return qsizetype(m_pids.size()); }

private:
    QTemporaryDir m_files;
    std::vector<pid_t> m_pids;
};

} // namespace qel::bench
