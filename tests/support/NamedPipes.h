#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::test {

// Named pipes that no program writes, put where a test wants them: a plain read of one blocks
// until a writer comes. A call made through run() that blocks on one fails the case instead of
// hanging it.
class NamedPipes
{
public:
    // Replaces what stands at the path (making its folder) with a pipe.
    bool make(const QString &path)
    {
        QFile::remove(path);
        QDir().mkpath(QFileInfo(path).path());
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            return false;
        m_pipes.append(path);
        return true;
    }

    // The call's result, the call made on a thread of its own. When it has not returned within the
    // bound, the case fails and the pipes are opened for writing and closed until it returns: its
    // read then ends.
    template <typename Call>
    auto run(Call call, std::chrono::milliseconds bound = std::chrono::seconds(10)) -> decltype(call())
    {
        using namespace std::chrono_literals;
        auto answer = std::async(std::launch::async, std::move(call));
        if (answer.wait_for(bound) != std::future_status::ready) {
            ADD_FAILURE() << "the call blocks on a pipe";
            for (int round = 0; round < 100 && answer.wait_for(100ms) != std::future_status::ready; ++round) {
                for (const QString &pipe : std::as_const(m_pipes)) {
                    const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                        ::close(fd);
                }
            }
        }
        return answer.get();
    }

private:
    QStringList m_pipes;
};

} // namespace qel::test
