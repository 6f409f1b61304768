// What a dev server's start asks every fifth of a second while it waits: the ports the server's
// process group listens on. Its cost is the group's own processes and the computer's listening
// sockets, however busy the computer is: a row with a quiet computer and one with a thousand other
// processes holding two thousand connections. The figures and their ratio are printed.
#include "BenchmarkMain.h"

#include "common/ListeningPorts.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qel;

namespace {

constexpr int kBusyProcesses = 1000;
constexpr int kConnections = 2000;

// A listening socket on the loopback address: its descriptor and port.
std::pair<int, quint16> listenOnLoopback()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(socket, 1024) != 0
        || ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {-1, 0};
    return {socket, ntohs(address.sin_port)};
}

// A child in a group of its own that waits until it is ended; with a socket, it listens.
pid_t startChild(bool listens)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        if (listens)
            listenOnLoopback();
        while (true)
            ::pause();
    }
    return child;
}

// Processes of another program, in a group of their own: a child that starts them and waits, so
// that they are none of this program's.
pid_t startOthers(int count)
{
    const pid_t parent = ::fork();
    if (parent == 0) {
        ::setpgid(0, 0);
        for (int i = 0; i < count; ++i) {
            if (::fork() == 0) {
                while (true)
                    ::pause();
            }
        }
        while (true)
            ::pause();
    }
    return parent;
}

struct World {
    pid_t server = -1;
    pid_t others = -1;
    QList<int> connections;
    int listener = -1;
    std::map<int, double> medians;

    void busy()
    {
        others = startOthers(kBusyProcesses);
        const auto [socket, port] = listenOnLoopback();
        listener = socket;
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        for (int i = 0; i < kConnections / 2; ++i) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (client < 0 || ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
                break;
            connections.append(client);
            if (const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); accepted >= 0)
                connections.append(accepted);
        }
    }

    ~World()
    {
        for (const pid_t group : {others, server}) {
            if (group > 0) {
                ::kill(-group, SIGKILL);
                ::waitpid(group, nullptr, 0);
            }
        }
        for (const int fd : std::as_const(connections) + QList<int>{listener})
            ::close(fd);
    }
};

std::unique_ptr<World> &worldSlot()
{
    static std::unique_ptr<World> slot;
    return slot;
}

double median(QList<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs.isEmpty() ? 0 : runs.at(runs.size() / 2);
}

void BM_ListenersOfTheServersGroup(benchmark::State &state)
{
    World &world = *worldSlot();
    if (state.range(0) > 0 && world.others < 0)
        world.busy();
    QList<double> runs;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QSet<quint16> ports = ListeningPorts::ofGroup(world.server);
        runs.append(double(timer.nsecsElapsed()) / 1e6);
        if (ports.size() != 1)
            state.SkipWithError("the server's port was not found");
        benchmark::DoNotOptimize(ports);
    }
    world.medians[int(state.range(0))] = median(runs);
    state.counters["other_processes"] = world.others > 0 ? double(kBusyProcesses) : 0.0;
    state.counters["connections"] = double(world.connections.size());
    state.counters["ms"] = world.medians[int(state.range(0))];
}
BENCHMARK(BM_ListenersOfTheServersGroup)->Arg(0)->Arg(kBusyProcesses)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(
        argc, argv,
        [] {
            worldSlot() = std::make_unique<World>();
            worldSlot()->server = startChild(true);
            // The child listens once it runs: wait until it does.
            for (int tries = 0; tries < 500 && ListeningPorts::ofGroup(worldSlot()->server).isEmpty(); ++tries)
                ::usleep(10'000);
            return !ListeningPorts::ofGroup(worldSlot()->server).isEmpty();
        },
        [] {
            const std::map<int, double> &medians = worldSlot()->medians;
            if (medians.size() == 2 && medians.begin()->second > 0)
                std::printf("listeners of the server's group: %.3f ms quiet, %.3f ms busy — ratio %.2f\n",
                            medians.begin()->second, medians.rbegin()->second,
                            medians.rbegin()->second / medians.begin()->second);
            worldSlot().reset();
        },
        "the server's process could not listen");
}
