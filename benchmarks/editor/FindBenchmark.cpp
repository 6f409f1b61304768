// Finding in a 20,000-line file. The search itself runs on another thread; what the window pays
// is the main thread's processor time from a key press in the find field until the count shows,
// and the longest stretch it ran without waiting (a frame it may have cost). Replacing every
// match is one edit on the main thread, measured until the count of the new text is known.
#include "BusyClock.h"
#include "SampleSources.h"
#include "workspace/editor/CodeDocument.h"
#include "workspace/editor/CodeEditorView.h"
#include "workspace/editor/FindBar.h"
#include "workspace/editor/FindMatches.h"

#include "WidgetBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

using namespace qel;
using namespace qel::bench;
using namespace Qt::StringLiterals;

namespace {

const QSize kWindowSize(1000, 800);

// Runs the event loop until done holds, looking again at each signal of the sender.
template <typename Sender>
void runUntil(Sender &sender, void (Sender::*signal)(), const std::function<bool()> &done)
{
    if (done())
        return;
    QEventLoop loop;
    QObject::connect(&sender, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(std::chrono::seconds(30), &loop, &QEventLoop::quit);
    loop.exec();
}

// The editor with its find bar, the sample file shown and coloured, the bar open.
struct Window {
    QWidget window;
    CodeEditorView *editor = new CodeEditorView(&window);
    FindBar *bar = new FindBar(*editor, window);

    Window()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(editor, 1);
        layout->addWidget(bar);
        window.resize(kWindowSize);
        window.show();
        editor->showFile(u"lib/screens.dart"_s, largeDartFile(), u"dart"_s);
        CodeDocument &document = editor->codeDocument();
        runUntil(document, &CodeDocument::recoloured, [&document] { return !document.isRecolouring(); });
        bar->openReplace();
    }

    QLineEdit &field() const { return *bar->findChild<QLineEdit *>(u"find"_s); }
    void settle() const
    {
        runUntil(*bar, &FindBar::searched, [this] { return !bar->isSearching(); });
    }
};

void BM_SearchItself(benchmark::State &state)
{
    qsizetype found = 0;
    for (auto _ : state)
        found = FindMatches::search(largeDartFile(), u"WIDGET"_s).count();
    state.counters["matches"] = double(found);
}

// Alternates between "widge" and "widget", as typing and erasing the last letter does.
void BM_KeyInTheFindField(benchmark::State &state)
{
    Window shown;
    QLineEdit &field = shown.field();
    field.setText(u"widge"_s);
    shown.settle();

    // What the search would cost the window if it ran there.
    QElapsedTimer searchClock;
    searchClock.start();
    benchmark::DoNotOptimize(FindMatches::search(largeDartFile(), u"widget"_s));
    const double searchMs = double(searchClock.nsecsElapsed()) / 1e6;

    double cpuSum = 0;
    double longestSum = 0;
    double worst = 0;
    double wallSum = 0;
    bool add = true;
    for (auto _ : state) {
        BusyClock busy;
        QElapsedTimer wall;
        wall.start();
        QKeyEvent press(QEvent::KeyPress, add ? Qt::Key_T : Qt::Key_Backspace, Qt::NoModifier,
                        add ? u"t"_s : QString());
        QApplication::sendEvent(&field, &press);
        shown.settle();
        QCoreApplication::processEvents();
        state.SetIterationTime(busy.cpuMs() / 1e3);
        cpuSum += busy.cpuMs();
        wallSum += double(wall.nsecsElapsed()) / 1e6;
        const double longest = busy.longestMs();
        longestSum += longest;
        worst = std::max(worst, longest);
        add = !add;
    }
    const auto average = benchmark::Counter::kAvgIterations;
    state.counters["until_counted_ms"] = benchmark::Counter(wallSum, average);
    state.counters["longest_stretch_ms"] = benchmark::Counter(longestSum, average);
    state.counters["worst_stretch_ms"] = worst;
    state.counters["matches"] = double(shown.bar->matches().count());
    state.counters["ratio_to_search_here"] = cpuSum / double(state.iterations()) / searchMs;
}

// Every "widget" becomes "element" in one edit; undone between the runs.
void BM_ReplaceAll(benchmark::State &state)
{
    Window shown;
    shown.field().setText(u"widget"_s);
    shown.bar->findChild<QLineEdit *>(u"replaceWith"_s)->setText(u"element"_s);
    shown.settle();
    const qsizetype matches = shown.bar->matches().count();

    double longestSum = 0;
    for (auto _ : state) {
        BusyClock busy;
        shown.bar->replaceAll();
        shown.settle();
        QCoreApplication::processEvents();
        state.SetIterationTime(busy.cpuMs() / 1e3);
        longestSum += busy.longestMs();

        state.PauseTiming();
        shown.editor->undo();
        shown.settle();
        state.ResumeTiming();
    }
    state.counters["replacements"] = double(matches);
    state.counters["longest_stretch_ms"] = benchmark::Counter(longestSum, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_SearchItself)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyInTheFindField)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReplaceAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char *argv[])
{
    return qel::bench::runWidgetBenchmarks(argc, argv);
}
