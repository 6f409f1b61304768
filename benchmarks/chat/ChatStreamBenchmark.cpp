// How long the main thread is kept busy while a code-generation stream delivers many files. The
// window stays responsive while no single stretch of work exceeds one frame (16 ms).
#include "EventLoopRun.h"
#include "service/APIClient.h"
#include "service/AppConfigTesting.h"
#include "standin/StandInService.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/files/FilesStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <time.h>

using namespace qel;
using qel::bench::runToEnd;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kProject = u"bench"_s;
const QString kDemo = u"demo@example.com"_s;
constexpr double kFrameMs = 16.0;

// The stand-in on a thread of its own, so that its work never counts as the client's.
class StandInThread final
{
public:
    StandInThread() : m_service(new standin::StandInService)
    {
        m_service->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_service, &QObject::deleteLater);
        m_thread.start();
        call([this] { m_service->listen(0); });
    }
    ~StandInThread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    StandInThread(const StandInThread &) = delete;
    StandInThread &operator=(const StandInThread &) = delete;

    template <typename Work>
    void call(Work work)
    {
        QMetaObject::invokeMethod(m_service, std::move(work), Qt::BlockingQueuedConnection);
    }
    standin::StandInService &service() { return *m_service; }

private:
    QThread m_thread;
    standin::StandInService *m_service;
};

// The main thread's own time, which the other work of a busy machine does not inflate.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The longest stretch of work between two turns of the main thread's event loop, measured by a
// timer that wants to fire every millisecond: in the thread's own processor time and, on a quiet
// machine much the same, in wall time. Stretches before and after the final save are kept apart.
class StallProbe final : public QObject
{
public:
    struct Stretch {
        double cpuMs = 0;
        double wallMs = 0;
    };

    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_sinceTick.start();
        m_cpuAtTick = threadCpuMs();
        m_timer.start();
    }
    void startFinalSave()
    {
        tick();
        m_inFinalSave = true;
    }
    const Stretch &stream() const { return m_stream; }
    const Stretch &finalSave() const { return m_finalSave; }
    // Stretches whose own work exceeded one frame.
    int framesMissed() const { return m_framesMissed; }

private:
    void tick()
    {
        const double wall = double(m_sinceTick.nsecsElapsed()) / 1e6;
        const double cpuNow = threadCpuMs();
        const double cpu = cpuNow - m_cpuAtTick;
        m_sinceTick.restart();
        m_cpuAtTick = cpuNow;
        Stretch &longest = m_inFinalSave ? m_finalSave : m_stream;
        longest.cpuMs = std::max(longest.cpuMs, cpu);
        longest.wallMs = std::max(longest.wallMs, wall);
        if (cpu > kFrameMs)
            ++m_framesMissed;
    }

    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    double m_cpuAtTick = 0;
    bool m_inFinalSave = false;
    Stretch m_stream;
    Stretch m_finalSave;
    int m_framesMissed = 0;
};

// The workspace's part of a file event: the file store takes the file. Timed apart, so that the
// figures tell the store's share from the chat's.
struct TimedFileStore {
    FilesStore *files;
    double longestApplyMs = 0;

    static QCoro::Task<> apply(TimedFileStore *self, QString path, QString content)
    {
        const double start = threadCpuMs();
        self->files->applyRemoteFile(path, content, true);
        self->longestApplyMs = std::max(self->longestApplyMs, threadCpuMs() - start);
        co_return;
    }
    ChatCallbacks callbacks()
    {
        ChatCallbacks callbacks;
        callbacks.onFileUpdated = [this](QString path, QString content) {
            return apply(this, std::move(path), std::move(content));
        };
        return callbacks;
    }
};

// A file event of a Dart source of about 2 KB.
standin::StreamEvent fileEvent(int index, int total)
{
    QString content = u"// Generated screen %1\nclass Screen%1 {\n"_s.arg(index);
    while (content.size() < 2000)
        content += u"  final String label%1 = 'Item %1';\n"_s.arg(content.size());
    content += u"}\n"_s;
    const QJsonObject event{
        {u"type"_s, u"file"_s},
        {u"file"_s, QJsonObject{{u"path"_s, u"lib/screens/screen_%1.dart"_s.arg(index, 4, 10, QChar(u'0'))},
                                {u"content"_s, content}}},
        {u"index"_s, index},
        {u"total"_s, total}};
    return {"data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n", 0ms};
}

void BM_StreamFileEvents(benchmark::State &state)
{
    const int total = int(state.range(0));
    QList<standin::StreamEvent> events;
    for (int i = 0; i < total; ++i)
        events.append(fileEvent(i, total));
    events.append({R"(data: {"type":"done","explanation":"Done."})"
                   "\n\n",
                   0ms});

    for (auto _ : state) {
        StandInThread standIn;
        QString token;
        QString base;
        standIn.call([&] {
            standin::StandInState &data = standIn.service().state();
            data.addProject(kDemo, {kProject, u"Bench"_s, u"flutter"_s, QString()});
            data.workspace(kProject).files = {{u"pubspec.yaml"_s, u"name: bench\n"_s}};
            token = data.issueSession(kDemo).accessToken;
            base = standIn.service().baseUrl();
            standIn.service().enqueue({"POST", u"/api/ai/compile"_s}, standin::ScriptedReply::events(events));
        });
        AppConfig::Testing::setApiBase(base);
        APIClient::shared().setAccessToken(token);

        FilesStore files(kProject, APIClient::shared());
        runToEnd(files.load());
        ChatStore chat(kProject, APIClient::shared());
        chat.setDraft(u"Generate the screens"_s);

        StallProbe probe;
        QObject::connect(&chat, &ChatStore::phaseChanged, &probe, [&] {
            if (chat.phase().startsWith(u"Saving"_s))
                probe.startFinalSave();
        });
        TimedFileStore workspace{&files};
        runToEnd(chat.send(u"flutter"_s, files, workspace.callbacks()));

        state.counters["file_events"] = total;
        state.counters["files_held"] = double(files.files().size());
        state.counters["stream_max_block_ms"] = probe.stream().cpuMs;
        state.counters["stream_max_block_per_frame"] = probe.stream().cpuMs / kFrameMs;
        state.counters["stream_max_gap_wall_ms"] = probe.stream().wallMs;
        state.counters["final_save_max_block_ms"] = probe.finalSave().cpuMs;
        state.counters["final_save_max_gap_wall_ms"] = probe.finalSave().wallMs;
        state.counters["blocks_over_a_frame"] = probe.framesMissed();
        state.counters["store_max_apply_ms"] = workspace.longestApplyMs;
        state.SetLabel(chat.status().toStdString());
        QDir(QDir::homePath() + u"/QEL-Projects"_s).removeRecursively();
    }
}
BENCHMARK(BM_StreamFileEvents)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The working copies go under a home of their own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
