// The editor pane of an open workspace on one large file, at the longest text the editor opens
// (FilesStore::maxEditorLength) and at a quarter and a half of it, for comparison. Each figure
// runs the path the window runs: the file is chosen, read from the working copy off the main
// thread and shown; a keystroke goes through the document, the file store (with its write to the
// working copy) and the issue scan, until the colours that follow it are laid over the text;
// scrolling jumps through the file and paints. Times are the main thread's: its processor time
// and the longest stretch it ran without going back to wait (a frame it may have cost).
//
// Files of very long lines (a minified bundle, a one-line JSON, a data URI) of 300,000, 600,000
// and nearly 1,000,000 characters are opened and typed into beside code of the same size in short
// lines; a table at the end sets each beside its short-line twin.
#include "BusyClock.h"
#include "EventLoopRun.h"
#include "SampleSources.h"
#include "StandInWorld.h"
#include "TypingLoop.h"
#include "WidgetBenchmarkMain.h"
#include "service/APIClient.h"
#include "workspace/editor/CodeDocument.h"
#include "workspace/editor/CodeEditorView.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/window/EditorPane.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>

#include <array>
#include <cstdio>
#include <map>
#include <memory>

using namespace qel;
using namespace qel::bench;
using namespace Qt::StringLiterals;

namespace {

const QString kProjectId = u"bench"_s;
const QString kLarge = u"lib/large.dart"_s;
const QString kSmall = u"lib/main.dart"_s;
const QSize kWindowSize(1000, 800);

// An open workspace against an in-process stand-in, below a temporary home.
struct World {
    StandInWorld service;
    DetachedUploads uploads{APIClient::shared()};
};

std::unique_ptr<World> &worldSlot()
{
    static std::unique_ptr<World> slot;
    return slot;
}

// The project's working copy with the large file, the workspace opened on it and its editor pane
// shown.
class Session
{
public:
    explicit Session(qsizetype length) : Session(kLarge, sourceOfLines(kDartBlock, length / 30 + 1).left(length)) {}

    Session(const QString &path, const QString &text) : m_path(path)
    {
        const QString root = QDir::homePath() + u"/QEL-Projects/"_s + kProjectId;
        QDir(root).removeRecursively();
        QDir().mkpath(QFileInfo(root + u'/' + path).path());
        QDir().mkpath(root + u"/lib"_s);
        const QString small = u"void main() {}\n"_s;
        writeFile(root + u'/' + path, text);
        writeFile(root + u'/' + kSmall, small);
        // The service holds the same files, so that the open keeps the working copy as it is.
        worldSlot()->service.standIn.state().workspace(kProjectId).files = {{path, text}, {kSmall, small}};
        m_workspace = std::make_unique<Workspace>(ProjectItem(kProjectId, u"Bench"_s, u"flutter"_s, QString()),
                                                  APIClient::shared(), worldSlot()->uploads);
        m_workspace->orchestrator().setPollIntervals(std::chrono::hours(1), std::chrono::hours(1));
        files().setAutosaveDelay(std::chrono::hours(1));
        m_pane = std::make_unique<EditorPane>(*m_workspace);
        m_pane->resize(kWindowSize);
        m_pane->show();
        m_workspace->open();
        m_ready = runUntil([this] { return m_workspace->orchestrator().isPolling(); });
    }

    bool isReady() const { return m_ready; }
    FilesStore &files() const { return m_workspace->files(); }
    CodeEditorView &editor() const { return m_pane->editor(); }

    // Chooses the large file as the explorer does, from a working copy read again, so that it is
    // read from disk; returns when it is shown with its colours.
    bool openLarge()
    {
        files().setSelectedPath(kSmall);
        runToEnd(files().reloadFromLocal(false));
        files().setSelectedPath(m_path);
        return runUntil([this] {
            return files().selectedAccess() == FilesStore::SelectedAccess::Editable
                   && editor().document()->characterCount() > 1 && !editor().codeDocument().isRecolouring();
        });
    }

private:
    static void writeFile(const QString &path, const QString &text)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
    }

    const QString m_path;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<EditorPane> m_pane;
    bool m_ready = false;
};

qsizetype lengthOf(const benchmark::State &state)
{
    return FilesStore::maxEditorLength * state.range(0) / 4;
}

struct OpenFigures {
    double wallMs = 0;
    double longestMs = 0;
};

// Opens the session's file once per iteration, timed until it shows with its colours.
OpenFigures openEachIteration(benchmark::State &state, Session &session)
{
    double wallSum = 0;
    double longestSum = 0;
    double cpuSum = 0;
    for (auto _ : state) {
        BusyClock busy;
        QElapsedTimer clock;
        clock.start();
        if (!session.openLarge()) {
            state.SkipWithError("the file did not open");
            return {};
        }
        const double wall = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(wall / 1e3);
        wallSum += wall;
        cpuSum += busy.cpuMs();
        longestSum += busy.longestMs();
    }
    const auto average = benchmark::Counter::kAvgIterations;
    state.counters["main_cpu_ms"] = benchmark::Counter(cpuSum, average);
    state.counters["longest_stretch_ms"] = benchmark::Counter(longestSum, average);
    const double iterations = double(state.iterations());
    return {wallSum / iterations, longestSum / iterations};
}

// Types one letter per iteration in the middle of the file, until the colours that follow it
// are laid over it; returns the longest stretch a keystroke kept the main thread busy.
double typeEachIteration(benchmark::State &state, Session &session)
{
    CodeEditorView &editor = session.editor();
    editor.setFocus();
    const qsizetype before = session.files().selectedContent().size();
    typeOneLetterAtLine(state, editor, editor.document()->blockCount() / 2,
                        [&editor] { runUntil([&editor] { return !editor.codeDocument().isRecolouring(); }); });
    if (session.files().selectedContent().size() != before + state.iterations())
        state.SkipWithError("the keystrokes did not reach the store");
    return state.counters.at("worst_stretch_ms").value;
}

void BM_OpenFromTheWorkingCopy(benchmark::State &state)
{
    Session session(lengthOf(state));
    if (!session.isReady())
        return state.SkipWithError("the workspace did not open");
    openEachIteration(state, session);
    state.counters["characters"] = double(lengthOf(state));
}

void BM_KeystrokeWithTheStoreAndTheColours(benchmark::State &state)
{
    Session session(lengthOf(state));
    if (!session.isReady() || !session.openLarge())
        return state.SkipWithError("the file did not open");
    typeEachIteration(state, session);
    state.counters["characters"] = double(lengthOf(state));
}

enum Shape { ShortLines, MinifiedBundle, OneLineJson, DataUri, ShapeCount };

const std::array<const char *, ShapeCount> kShapeNames{"short lines", "minified bundle", "one-line JSON", "data URI"};
const std::array<QString, ShapeCount> kShapePaths{u"web/app.js"_s, u"web/bundle.min.js"_s, u"data/items.json"_s,
                                                  u"web/logo.css"_s};
// Nearly the longest text the editor takes: the keystrokes must leave it within.
const std::array<qsizetype, 3> kLongLineSizes{300000, 600000, FilesStore::maxEditorLength - 1000};

QString textOf(Shape shape, qsizetype length)
{
    switch (shape) {
    case MinifiedBundle:
        return minifiedBundle(length);
    case OneLineJson:
        return oneLineJson(length);
    case DataUri:
        return dataUriStyle(length);
    case ShortLines:
    case ShapeCount:
        break;
    }
    return sourceOfLines(kTypeScriptBlock, length / 20 + 1).left(length);
}

struct ShapeFigures {
    OpenFigures open;
    double worstKeystrokeMs = 0;
};

std::map<std::pair<int, int>, ShapeFigures> &shapeFigures()
{
    static std::map<std::pair<int, int>, ShapeFigures> table;
    return table;
}

// A file of one shape and size: arguments are the index of the size and the shape.
Session sessionOf(const benchmark::State &state)
{
    const auto shape = Shape(state.range(1));
    return Session(kShapePaths.at(shape), textOf(shape, kLongLineSizes.at(state.range(0))));
}

void BM_OpenBesideShortLines(benchmark::State &state)
{
    Session session = sessionOf(state);
    if (!session.isReady())
        return state.SkipWithError("the workspace did not open");
    state.SetLabel(kShapeNames.at(state.range(1)));
    shapeFigures()[{int(state.range(0)), int(state.range(1))}].open = openEachIteration(state, session);
}

void BM_KeystrokeBesideShortLines(benchmark::State &state)
{
    Session session = sessionOf(state);
    if (!session.isReady() || !session.openLarge())
        return state.SkipWithError("the file did not open");
    state.SetLabel(kShapeNames.at(state.range(1)));
    shapeFigures()[{int(state.range(0)), int(state.range(1))}].worstKeystrokeMs = typeEachIteration(state, session);
}

// Each shape beside the short lines of its size: open time (until shown with its colours), the
// longest stretch the open kept the window busy, and the worst keystroke.
void printShapeTable()
{
    const auto &table = shapeFigures();
    if (table.empty())
        return;
    std::printf("\n%-10s %-16s %10s %6s %12s %6s %14s %6s\n", "characters", "shape", "open ms", "x", "open busy ms",
                "x", "worst key ms", "x");
    for (const auto &[key, figures] : table) {
        const auto twin = table.find({key.first, ShortLines});
        const ShapeFigures base = twin != table.end() ? twin->second : ShapeFigures{};
        const auto ratio = [](double value, double of) { return of > 0 ? value / of : 0.0; };
        std::printf("%-10lld %-16s %10.1f %6.2f %12.1f %6.2f %14.1f %6.2f\n",
                    static_cast<long long>(kLongLineSizes.at(key.first)), kShapeNames.at(key.second),
                    figures.open.wallMs, ratio(figures.open.wallMs, base.open.wallMs), figures.open.longestMs,
                    ratio(figures.open.longestMs, base.open.longestMs), figures.worstKeystrokeMs,
                    ratio(figures.worstKeystrokeMs, base.worstKeystrokeMs));
    }
}

void BM_ScrollThroughTheFile(benchmark::State &state)
{
    Session session(lengthOf(state));
    if (!session.isReady() || !session.openLarge())
        return state.SkipWithError("the file did not open");
    QScrollBar &bar = *session.editor().verticalScrollBar();
    int step = 0;
    double worst = 0;
    for (auto _ : state) {
        // Jumps between far parts of the file, as dragging the scroll bar does.
        step = (step + 7) % 20;
        BusyClock busy;
        bar.setValue(bar.maximum() * step / 19);
        session.editor().viewport()->repaint();
        QCoreApplication::processEvents();
        state.SetIterationTime(busy.cpuMs() / 1e3);
        worst = std::max(worst, busy.longestMs());
    }
    state.counters["characters"] = double(lengthOf(state));
    state.counters["worst_stretch_ms"] = worst;
}

bool setUp()
{
    if (!worldSlot()->service.start(kProjectId))
        return false;
    std::printf("The editor opens texts of up to %lld characters; arguments are quarters of that.\n",
                static_cast<long long>(FilesStore::maxEditorLength));
    return true;
}

} // namespace

BENCHMARK(BM_OpenFromTheWorkingCopy)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_KeystrokeWithTheStoreAndTheColours)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_OpenBesideShortLines)
    ->ArgsProduct({{0, 1, 2}, {ShortLines, MinifiedBundle, OneLineJson, DataUri}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_KeystrokeBesideShortLines)
    ->ArgsProduct({{0, 1, 2}, {ShortLines, MinifiedBundle, OneLineJson, DataUri}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_ScrollThroughTheFile)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

int main(int argc, char *argv[])
{
    return runWidgetBenchmarks(
        argc, argv,
        [] {
            worldSlot() = std::make_unique<World>();
            return setUp();
        },
        [] {
            printShapeTable();
            worldSlot().reset();
        },
        "Cannot set up the stand-in service");
}
