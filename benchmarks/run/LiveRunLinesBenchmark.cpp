// A live run's lines through RunActions::showDeviceLine, the path every line of a run takes, with
// the project's whole window shown on the Output tab: 5,000 lines a second (those due every
// millisecond) for 10 s, then on to 100,000 lines. Prints the main thread's busy share of one
// core, its longest block (a frame it may have cost) and the rate it kept, over the 10 s and over
// 1,000-line windows from the 1,000th, 4,000th and 16,000th line (n, 4n, 16n, with the growth),
// the 49,000th and the 100,000th. The reference, in the same run: the same lines at the same rate
// appended to a bare QPlainTextEdit window that keeps 2,000 lines. Figures are printed; nothing
// fails.
#include "BuildLogLines.h"
#include "WidgetBenchmarkMain.h"
#include "agents/AgentCancelGate.h"
#include "editor/BusyClock.h"
#include "environment/ProcessSupervisor.h"
#include "service/APIClient.h"
#include "service/AppConfigTesting.h"
#include "service/ProjectItem.h"
#include "standin/StandInService.h"
#include "workspace/build/BuildSessionFields.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/orchestration/BuildSessionPort.h"
#include "workspace/orchestration/DevicesPort.h"
#include "workspace/orchestration/RunActions.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceLayout.h"
#include "workspace/orchestration/WorkspaceRunAdapters.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/run/LiveRunSession.h"
#include "workspace/window/WorkspaceView.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace qel;
using namespace qel::bench;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int kLinesPerMs = 5; // 5,000 a second
constexpr int kStreamedLines = 50'000;
constexpr int kLastMark = 100'000;
constexpr int kWindowLines = 1'000;
const QList<int> kMarks{1'000, 4'000, 16'000, 49'000};

// The main thread over a stretch of lines: its busy share of one core, its longest block, and the
// lines a second it kept up with.
struct Stretch {
    int from = 0;
    double busyShare = 0;
    double longestMs = 0;
    double linesPerSecond = 0;
};

class Meter
{
public:
    explicit Meter(int from) : m_from(from) { m_wall.start(); }

    Stretch read(int to)
    {
        const double wallMs = double(m_wall.nsecsElapsed()) / 1e6;
        return {.from = m_from,
                .busyShare = m_clock.cpuMs() / wallMs,
                .longestMs = m_clock.longestMs(),
                .linesPerSecond = (to - m_from) * 1000.0 / wallMs};
    }

private:
    int m_from;
    BusyClock m_clock;
    QElapsedTimer m_wall;
};

struct StreamFigures {
    Stretch whole;
    QList<Stretch> windows;
};

// Lines `first` to `last` at 5,000 a second; the whole stream and the 1,000-line windows that
// begin at the marks are measured.
StreamFigures stream(const std::function<void(const QString &)> &take, int first, int last, const QList<int> &marks)
{
    StreamFigures figures;
    std::optional<Meter> window;
    int windowEnd = 0;
    int line = first;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1ms);
    QElapsedTimer clock;
    // Every tick takes the lines due by then, so a late tick (a busy machine) keeps the rate.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 due = std::min<qint64>(last, first + clock.elapsed() * kLinesPerMs + kLinesPerMs);
        while (line < due) {
            if (window && line == windowEnd) {
                figures.windows.append(window->read(line));
                window.reset();
            }
            if (!window && marks.contains(line)) {
                window.emplace(line);
                windowEnd = line + kWindowLines;
            }
            take(buildLogLine(line++));
        }
        if (line >= last)
            loop.quit();
    });
    Meter whole(first);
    clock.start();
    tick.start();
    loop.exec();
    if (window)
        figures.windows.append(window->read(line));
    figures.whole = whole.read(line);
    return figures;
}

// As fast as the path goes, with the event loop turning between batches so redraws keep up.
void fill(const std::function<void(const QString &)> &take, int first, int last)
{
    for (int line = first; line < last; ++line) {
        take(buildLogLine(line));
        if (line % 500 == 0)
            QCoreApplication::processEvents();
    }
}

// The stand-in service in this process, with a small Flutter project of the demo account.
struct Service {
    standin::StandInService standIn;
    QString projectId;

    bool start()
    {
        if (!standIn.listen(0))
            return false;
        AppConfig::Testing::setApiBase(standIn.baseUrl());
        AppConfig::Testing::setSupabaseURL(standIn.baseUrl());
        const QString email = u"demo@example.com"_s;
        APIClient::shared().setAccessToken(standIn.state().issueSession(email).accessToken);
        projectId = standIn.state().createProject(email, u"Bench"_s, u"flutter"_s).id;
        standIn.state().workspace(projectId).files = {
            {u"pubspec.yaml"_s, u"name: bench\n"_s},
            {u"lib/main.dart"_s, u"void main() {}\n"_s},
        };
        return true;
    }
};

void settle()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void printStretch(const char *what, const Stretch &ours, const Stretch &reference)
{
    std::printf("%-26s from line %6d: busy %5.1f %% of a core (ref %5.1f %%), longest block %6.2f ms (ref %6.2f ms), "
                "%5.0f lines/s (ref %5.0f)\n",
                what, ours.from, ours.busyShare * 100, reference.busyShare * 100, ours.longestMs, reference.longestMs,
                ours.linesPerSecond, reference.linesPerSecond);
}

void BM_LiveRunLinesWithTheWindowShown(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir home;
        qputenv("HOME", home.path().toLocal8Bit());
        Service service;
        if (!service.start()) {
            state.SkipWithError("the stand-in did not start");
            return;
        }
        DetachedUploads uploads(APIClient::shared());
        Workspace workspace(ProjectItem(service.projectId, u"Bench"_s, u"flutter"_s, QString()), APIClient::shared(),
                            uploads);
        WorkspaceView view(workspace);
        view.resize(1440, 900);
        view.show();
        settle();

        WorkspaceRunAdapters adapters(workspace, workspace.orchestrator(), LiveRunSession::shared(),
                                      ProcessSupervisor::shared());
        RunActions run(adapters.ports(), workspace.state(), AgentCancelGate::shared(),
                       BuildProcessKillSwitch::shared());
        // What a run does as it starts: a fresh session, the device job its own, the Output tab.
        const RunPorts ports = adapters.ports();
        ports.buildSession.resetForRun(u"Flutter"_s);
        const QPointer<RunControl> begun = run.beginValidationRun();
        const RunEnd end(begun);
        ports.devices.beginJob(begun->id(), StackLabels::of(FrameworkKind::Flutter));
        workspace.state().layout().setBottomTab(BottomTab::Output);
        workspace.state().layout().setShowBottom(true);
        settle();

        const auto take = [&run](const QString &line) { run.showDeviceLine(line); };
        const StreamFigures streamed = stream(take, 0, kStreamedLines, kMarks);
        fill(take, kStreamedLines, kLastMark);
        settle();
        const StreamFigures last = stream(take, kLastMark, kLastMark + kWindowLines, {kLastMark});

        QPlainTextEdit bare;
        bare.setReadOnly(true);
        bare.setMaximumBlockCount(2000);
        bare.resize(1440, 900);
        bare.show();
        settle();
        const StreamFigures reference =
            stream([&bare](const QString &line) { bare.appendPlainText(line); }, 0, kStreamedLines, kMarks);

        printStretch("5,000 lines/s for 10 s", streamed.whole, reference.whole);
        for (qsizetype i = 0; i < streamed.windows.size() && i < reference.windows.size(); ++i)
            printStretch("  1,000-line window", streamed.windows.at(i), reference.windows.at(i));
        if (!last.windows.isEmpty())
            printStretch("  1,000-line window", last.windows.first(), reference.windows.last());
        if (streamed.windows.size() >= 3 && streamed.windows.first().busyShare > 0) {
            const double base = streamed.windows.first().busyShare;
            std::printf("busy share growth 4n/n %.2f, 16n/n %.2f; at 100,000 lines /n %.2f\n",
                        streamed.windows.at(1).busyShare / base, streamed.windows.at(2).busyShare / base,
                        last.windows.isEmpty() ? 0.0 : last.windows.first().busyShare / base);
        }
        std::fflush(stdout);
        state.counters["busyPercent"] = streamed.whole.busyShare * 100;
        state.counters["longestBlockMs"] = streamed.whole.longestMs;
        state.counters["sessionLogLines"] = double(workspace.buildSession().logs().size());

        view.hide();
        APIClient::shared().setAccessToken({});
        AppConfig::Testing::reset();
    }
}

} // namespace

BENCHMARK(BM_LiveRunLinesWithTheWindowShown)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
