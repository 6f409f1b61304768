// The memory an open project takes against its text. A workspace is opened as the app opens one,
// with the allocator set up as the app's main sets it: its window shown, the project's files
// downloaded from the stand-in service and written to the working copy (or, reopened, read from
// the working copy), the tree built and the issues scanned, until the workspace is idle. The
// stand-in runs as a process of its own, so that what it builds to answer (the whole list as
// JSON, its socket buffers) is not counted as the client's. Figures are what the open added to
// the process's anonymous memory (resident) and to the allocator's live data, at each stage and
// once idle, before and after malloc_trim(0) gives back what glibc keeps; all against the
// project's UTF-8 text and against the same texts held alone as QStrings (UTF-16: two bytes a
// character, the floor when the store held QStrings) and as the store's items (UTF-8, the floor
// of the store now). The anonymous figure can fall below the live data the open added where the
// open reuses memory freed before it that stayed resident.
#include "EventLoopRun.h"
#include "MemoryFigures.h"
#include "SampleProject.h"
#include "WidgetBenchmarkMain.h"
#include "common/ChildProcess.h"
#include "common/HeapRelease.h"
#include "service/APIClient.h"
#include "service/AppConfigTesting.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/window/WorkspaceView.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace qel;
using namespace qel::bench;
using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kBytesPerFile = 11 * 1024;

struct World {
    QTemporaryDir home;
    ChildProcessPtr service = ChildProcess::create();
    QString serviceBase;
    QString projectId;
    DetachedUploads uploads{APIClient::shared()};

    ~World() { ChildProcess::stop(std::move(service), std::chrono::seconds(2)); }
};

std::unique_ptr<World> &worldSlot()
{
    static std::unique_ptr<World> slot;
    return slot;
}

// The stand-in's first line names the address it serves.
void takeServiceLine(const QString &line)
{
    const QString serving = u"qel-standin: serving "_s;
    if (line.startsWith(serving) && worldSlot()->serviceBase.isEmpty())
        worldSlot()->serviceBase = line.mid(serving.size()).section(u' ', 0, 0);
}

// Starts the stand-in on a free port, signs the shared client in to its demo account and makes
// the project the benchmarks open. False when any of it failed.
QCoro::Task<bool> startService()
{
    World &world = *worldSlot();
    QObject::connect(world.service.get(), &ChildProcess::lineRead, world.service.get(), &takeServiceLine);
    ProcessSpec spec{.program = QStringLiteral(QEL_STANDIN_PATH),
                     .arguments = {u"--port"_s, u"0"_s},
                     .workingDirectory = world.home.path(),
                     .environment = QProcessEnvironment::systemEnvironment()};
    if (!co_await world.service->start(std::move(spec)))
        co_return false;
    if (!runUntil([&world] { return !world.serviceBase.isEmpty() || !world.service->isRunning(); })
        || world.serviceBase.isEmpty())
        co_return false;
    AppConfig::Testing::setApiBase(world.serviceBase);

    // Named before the co_await.
    ServiceCall signIn{.path = u"/api/auth/desktop"_s, .method = u"POST"_s};
    signIn.body = QJsonObject{{u"email"_s, u"demo@example.com"_s}, {u"password"_s, u"demo-password"_s}};
    const auto session = co_await APIClient::shared().requestJSON(std::move(signIn));
    if (!session)
        co_return false;
    APIClient::shared().setAccessToken(session->value("access_token"_L1).toString());
    ServiceCall create{.path = u"/api/projects"_s, .method = u"POST"_s};
    create.body = QJsonObject{{u"title"_s, u"Bench"_s}, {u"framework"_s, u"flutter"_s}};
    const auto created = co_await APIClient::shared().requestJSON(std::move(create));
    if (!created)
        co_return false;
    world.projectId = created->value("project"_L1).toObject().value("id"_L1).toString();
    co_return !world.projectId.isEmpty();
}

// What the process holds at one moment.
struct Footprint {
    qint64 anonymous = anonymousBytes();
    qint64 heapInUse = heapInUseBytes();
};

// Gives the allocator's freed memory back and takes the footprint without it. Objects whose
// deletion is pending (a finished network reply with its body) go first.
Footprint trimmedFootprint()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
    return Footprint();
}

struct Stage {
    const char *name;
    Footprint at;
};

QCoro::Task<bool> uploadProject(QList<WorkspaceFileItem> files)
{
    const CloudBackupResult sent =
        co_await LocalProjectMirror::upload(APIClient::shared(), worldSlot()->projectId, std::move(files));
    co_return sent.succeeded;
}

// Gives the service a project of that many files, as a backup from another computer would;
// returns the size of its UTF-8 text, or -1 when the service did not take it.
qint64 giveServiceProject(int fileCount)
{
    QList<WorkspaceFileItem> files;
    files.reserve(fileCount);
    qint64 textBytes = 0;
    for (int i = 0; i < fileCount; ++i) {
        files.append({sampleProjectPath(i), sampleProjectText(i, kBytesPerFile)});
        textBytes += files.constLast().contentUtf8().size();
    }
    return resultOf(uploadProject(std::move(files))) ? textBytes : -1;
}

// A first open, with no working copy yet: the project is downloaded and written to disk.
void forgetWorkingCopy()
{
    QDir(QDir::homePath() + u"/QEL-Projects/"_s + worldSlot()->projectId).removeRecursively();
}

// A working copy of that many files, as an earlier session left it; returns its UTF-8 size.
qint64 writeWorkingCopy(int fileCount)
{
    forgetWorkingCopy();
    const QString root = QDir::homePath() + u"/QEL-Projects/"_s + worldSlot()->projectId + u'/';
    qint64 textBytes = 0;
    for (int i = 0; i < fileCount; ++i) {
        const QString path = root + sampleProjectPath(i);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return -1;
        textBytes += file.write(sampleProjectText(i, kBytesPerFile).toUtf8());
    }
    return textBytes;
}

enum class Shown { Window, StoresOnly };

// Opens the project (in its window, or its stores alone) and records the footprint at each stage
// the open passes, then once idle; the workspace and the window are gone when it returns. False
// when the open did not finish.
bool openAndRecord(QList<Stage> &stages, Shown shown = Shown::Window)
{
    auto workspace =
        std::make_unique<Workspace>(ProjectItem(worldSlot()->projectId, u"Bench"_s, u"flutter"_s, QString()),
                                    APIClient::shared(), worldSlot()->uploads);
    workspace->orchestrator().setPollIntervals(std::chrono::hours(1), std::chrono::hours(1));
    FilesStore &files = workspace->files();
    WorkspaceState &state = workspace->state();
    std::unique_ptr<WorkspaceView> view;
    if (shown == Shown::Window) {
        view = std::make_unique<WorkspaceView>(*workspace);
        view->resize(1440, 900);
        stages.append({"window made", Footprint()});
    }

    // Each stage once: the first time the open reaches it.
    const auto once = [&stages](const char *name) {
        for (const Stage &stage : std::as_const(stages)) {
            if (qstrcmp(stage.name, name) == 0)
                return;
        }
        stages.append({name, Footprint()});
    };
    QObject::connect(&files, &FilesStore::filesChanged, workspace.get(), [&files, once] {
        if (!files.files().isEmpty())
            once("files in the store");
    });
    QObject::connect(&files, &FilesStore::treeChanged, workspace.get(), [&files, once] {
        if (!files.tree().isEmpty())
            once("tree built");
    });
    QObject::connect(&files.mirror(), &LocalProjectMirror::lastSyncedAtChanged, workspace.get(),
                     [once] { once("working copy written"); });
    QObject::connect(&state, &WorkspaceState::issuesScanningChanged, workspace.get(), [&state, once] {
        if (!state.issuesScanning())
            once("issues scanned");
    });

    if (view)
        view->show();
    else
        workspace->open();
    const bool idle = runUntil([&workspace, &state, &files] {
        return workspace->orchestrator().isPolling() && !state.issuesScanning() && files.isComplete();
    });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    stages.append({"idle", Footprint()});
    QElapsedTimer trimClock;
    trimClock.start();
    const Footprint trimmed = trimmedFootprint();
    std::printf("malloc_trim(0) at idle took %.2f ms\n", double(trimClock.nsecsElapsed()) / 1e6);
    stages.append({"idle, after malloc_trim", trimmed});
    view.reset();
    workspace.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return idle;
}

void printStages(const char *what, int fileCount, qint64 textBytes, const Footprint &before, const QList<Stage> &stages)
{
    std::printf("%s, %d files, %.1f MB of UTF-8 text; added to the footprint before the open:\n", what, fileCount,
                double(textBytes) / 1e6);
    for (const Stage &stage : stages) {
        const qint64 anonymous = stage.at.anonymous - before.anonymous;
        const qint64 heap = stage.at.heapInUse - before.heapInUse;
        std::printf("  %-24s anonymous %7.1f MB (x%.2f text)   heap in use %7.1f MB (x%.2f text)\n", stage.name,
                    double(anonymous) / 1e6, double(anonymous) / double(textBytes), double(heap) / 1e6,
                    double(heap) / double(textBytes));
    }
}

// Times the text at each size, by table, for the growth lines.
struct Ratios {
    double idle = 0;
    double trimmed = 0;
    double heap = 0;
};
std::map<std::string, QMap<int, Ratios>> &ratioTables()
{
    static std::map<std::string, QMap<int, Ratios>> tables;
    return tables;
}

void report(benchmark::State &state, const std::string &table, int fileCount, qint64 textBytes, const Footprint &before,
            const Footprint &idle, const Footprint &trimmed)
{
    const double text = double(textBytes);
    const Ratios ratios{.idle = double(idle.anonymous - before.anonymous) / text,
                        .trimmed = double(trimmed.anonymous - before.anonymous) / text,
                        .heap = double(trimmed.heapInUse - before.heapInUse) / text};
    ratioTables()[table].insert(fileCount, ratios);
    state.counters["text_MB"] = text / 1e6;
    state.counters["anon_x_text"] = ratios.idle;
    state.counters["anon_trimmed_x_text"] = ratios.trimmed;
    state.counters["heap_x_text"] = ratios.heap;
}

// Opens the project as prepared and reports it under the table's name.
void measureOpen(benchmark::State &state, const std::string &table, int fileCount, qint64 textBytes, Shown shown)
{
    const Footprint before = trimmedFootprint();
    QList<Stage> stages;
    if (!openAndRecord(stages, shown))
        return state.SkipWithError("the workspace did not open");
    printStages(table.c_str(), fileCount, textBytes, before, stages);
    report(state, table, fileCount, textBytes, before, stages.at(stages.size() - 2).at, stages.constLast().at);
}

// The first open of a project the service holds: downloaded, then written to an empty working
// copy. With range(1) 0, the stores are opened without the window.
void BM_OpenFromTheService(benchmark::State &state)
{
    const int fileCount = int(state.range(0));
    const Shown shown = state.range(1) ? Shown::Window : Shown::StoresOnly;
    const qint64 textBytes = giveServiceProject(fileCount);
    if (textBytes < 0)
        return state.SkipWithError("the service did not take the project");
    for (auto _ : state) {
        forgetWorkingCopy();
        measureOpen(state, shown == Shown::Window ? "first open" : "first open, no window", fileCount, textBytes,
                    shown);
    }
    forgetWorkingCopy();
}

// A project opened again: read from the working copy an earlier session left.
void BM_ReopenFromTheWorkingCopy(benchmark::State &state)
{
    const int fileCount = int(state.range(0));
    const qint64 textBytes = writeWorkingCopy(fileCount);
    if (textBytes < 0)
        return state.SkipWithError("the working copy could not be written");
    for (auto _ : state)
        measureOpen(state, "reopen", fileCount, textBytes, Shown::Window);
    forgetWorkingCopy();
}

qint64 utf8Bytes(const QString &text)
{
    return text.toUtf8().size();
}

qint64 utf8Bytes(const WorkspaceFileItem &file)
{
    return file.contentUtf8().size();
}

// The references: the same texts, made anew by make(i) and held alone in a list.
template <typename Make>
void measureTextsAlone(benchmark::State &state, const std::string &table, const Make &make)
{
    const int fileCount = int(state.range(0));
    for (auto _ : state) {
        const Footprint before = trimmedFootprint();
        QList<decltype(make(0))> held;
        held.reserve(fileCount);
        for (int i = 0; i < fileCount; ++i)
            held.append(make(i));
        const Footprint idle;
        const Footprint trimmed = trimmedFootprint();
        qint64 textBytes = 0;
        for (const auto &text : std::as_const(held))
            textBytes += utf8Bytes(text);
        report(state, table, fileCount, textBytes, before, idle, trimmed);
        benchmark::DoNotOptimize(held);
    }
}

// The old floor: the texts as QStrings, as the store held them before.
void BM_TextsAlone(benchmark::State &state)
{
    measureTextsAlone(state, "texts alone", [](int i) { return sampleProjectText(i, kBytesPerFile); });
}

// The floor of the store: the texts as its items, in UTF-8.
void BM_TextsAloneAsItems(benchmark::State &state)
{
    measureTextsAlone(state, "texts alone as items (UTF-8)", [](int i) {
        return WorkspaceFileItem(sampleProjectPath(i), sampleProjectText(i, kBytesPerFile));
    });
}

void printGrowth()
{
    const QMap<int, Ratios> alone = ratioTables()["texts alone"];
    for (const auto &[table, ratios] : ratioTables()) {
        std::printf("%s, times the UTF-8 text by size (the texts alone as QStrings after the slash):\n", table.c_str());
        for (auto it = ratios.cbegin(); it != ratios.cend(); ++it) {
            const Ratios floor = alone.value(it.key());
            std::printf("  %5d files: anonymous idle x%.2f / x%.2f, after malloc_trim x%.2f / x%.2f, heap in use "
                        "x%.2f / x%.2f\n",
                        it.key(), it.value().idle, floor.idle, it.value().trimmed, floor.trimmed, it.value().heap,
                        floor.heap);
        }
    }
    std::printf("Target: anonymous idle x2.00 at 1500 files\n");
}

// A small project opened once first, so that what the first window of the process builds for
// good (fonts, styles, the thread pools) is not counted against the project measured next.
bool warmUp()
{
    if (giveServiceProject(4) < 0)
        return false;
    forgetWorkingCopy();
    QList<Stage> stages;
    return openAndRecord(stages);
}

} // namespace

// 6,000 files of 11 KB do not fit the 64 MB a reply may hold: the first open is measured at
// n = 94, 4n = 375 and 16n = 1,500 files, the reopen at 375, 1,500 and 6,000.
BENCHMARK(BM_TextsAlone)->Arg(94)->Arg(375)->Arg(1500)->Arg(6000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextsAloneAsItems)->Arg(94)->Arg(375)->Arg(1500)->Arg(6000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFromTheService)
    ->Args({94, 1})
    ->Args({375, 1})
    ->Args({1500, 1})
    ->Args({1500, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReopenFromTheWorkingCopy)->Arg(375)->Arg(1500)->Arg(6000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char *argv[])
{
    returnFreedMemoryPromptly();
    return runWidgetBenchmarks(
        argc, argv,
        [] {
            worldSlot() = std::make_unique<World>();
            World &world = *worldSlot();
            if (!world.home.isValid())
                return false;
            // Everything the workspace writes stays below this temporary home.
            qputenv("HOME", world.home.path().toUtf8());
            return resultOf(startService()) && warmUp();
        },
        [] {
            printGrowth();
            worldSlot().reset();
        },
        "Cannot start the stand-in service or open a first project");
}
