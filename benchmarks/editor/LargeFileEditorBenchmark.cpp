// The editor pane of an open workspace on one large file, at the longest text the editor opens
// (FilesStore::maxEditorLength) and at a quarter and a half of it, for comparison. Each figure
// runs the path the window runs: the file is chosen, read from the working copy off the main
// thread and shown; a keystroke goes through the document, the file store (with its write to the
// working copy) and the issue scan, until the colours that follow it are laid over the text;
// scrolling jumps through the file and paints. Times are the main thread's: its processor time
// and the longest stretch it ran without going back to wait (a frame it may have cost).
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
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>

#include <cstdio>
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

// The project's working copy with the large file of that length, the workspace opened on it and
// its editor pane shown.
class Session
{
public:
    explicit Session(qsizetype length)
    {
        const QString root = QDir::homePath() + u"/QEL-Projects/"_s + kProjectId;
        QDir(root).removeRecursively();
        QDir().mkpath(root + u"/lib"_s);
        const QString text = sourceOfLines(kDartBlock, length / 30 + 1).left(length);
        const QString small = u"void main() {}\n"_s;
        writeFile(root + u'/' + kLarge, text);
        writeFile(root + u'/' + kSmall, small);
        // The service holds the same files, so that the open keeps the working copy as it is.
        worldSlot()->service.standIn.state().workspace(kProjectId).files = {{kLarge, text}, {kSmall, small}};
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
        files().setSelectedPath(kLarge);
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

    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<EditorPane> m_pane;
    bool m_ready = false;
};

qsizetype lengthOf(const benchmark::State &state)
{
    return FilesStore::maxEditorLength * state.range(0) / 4;
}

void BM_OpenFromTheWorkingCopy(benchmark::State &state)
{
    Session session(lengthOf(state));
    if (!session.isReady())
        return state.SkipWithError("the workspace did not open");
    double longestSum = 0;
    double cpuSum = 0;
    for (auto _ : state) {
        BusyClock busy;
        QElapsedTimer clock;
        clock.start();
        if (!session.openLarge())
            return state.SkipWithError("the file did not open");
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        cpuSum += busy.cpuMs();
        longestSum += busy.longestMs();
    }
    const auto average = benchmark::Counter::kAvgIterations;
    state.counters["characters"] = double(lengthOf(state));
    state.counters["main_cpu_ms"] = benchmark::Counter(cpuSum, average);
    state.counters["longest_stretch_ms"] = benchmark::Counter(longestSum, average);
}

void BM_KeystrokeWithTheStoreAndTheColours(benchmark::State &state)
{
    Session session(lengthOf(state));
    if (!session.isReady() || !session.openLarge())
        return state.SkipWithError("the file did not open");
    CodeEditorView &editor = session.editor();
    editor.setFocus();
    typeOneLetterAtLine(state, editor, editor.document()->blockCount() / 2,
                        [&editor] { runUntil([&editor] { return !editor.codeDocument().isRecolouring(); }); });
    if (!session.files().selectedContent().contains(u'x'))
        state.SkipWithError("the keystrokes did not reach the store");
    state.counters["characters"] = double(lengthOf(state));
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
        [] { worldSlot().reset(); }, "Cannot set up the stand-in service");
}
