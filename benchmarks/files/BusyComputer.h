#pragma once

#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace qel::bench {

// Sleeping processes, each holding the same files open, for as long as the object lives: a
// computer where a desktop's programs hold many open files.
class BusyComputer
{
public:
    static constexpr int openPerProcess = 50;

    explicit BusyComputer(int processes)
    {
        if (processes == 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd < openPerProcess; ++fd) {
            const QByteArray path = QFile::encodeName(m_files.filePath(QStringLiteral("held-%1").arg(fd)));
            QFile(QString::fromUtf8(path)).open(QIODevice::WriteOnly);
            posix_spawn_file_actions_addopen(&actions, 3 + fd, path.constData(), O_RDWR, 0);
        }
        char sleep[] = "sleep";
        char forAnHour[] = "3600";
        char *arguments[] = {sleep, forAnHour, nullptr};
        for (int i = 0; i < processes; ++i) {
            pid_t pid = -1;
            if (posix_spawnp(&pid, "sleep", &actions, nullptr, arguments, environ) == 0)
                m_pids.push_back(pid);
        }
        posix_spawn_file_actions_destroy(&actions);
    }

    ~BusyComputer()
    {
        for (const pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
    }

    BusyComputer(const BusyComputer &) = delete;
    BusyComputer &operator=(const BusyComputer &) = delete;

    qsizetype size() const { return qsizetype(m_pids.size()); }

private:
    QTemporaryDir m_files;
    std::vector<pid_t> m_pids;
};

} // namespace qel::bench
