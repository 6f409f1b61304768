// The code editor on a 20,000-line file, in a shown window. A keystroke's cost is the main
// thread's processor time from the key press until the colours that follow it are laid over the
// text (they are worked out on another thread; the pause before them is idle). The longest
// stretch the main thread ran without waiting is printed beside it.
// Opening is compared with a bare QPlainTextEdit showing the same text; the editor's colouring
// after the open is counted apart, as it follows the first paint.
#include "BusyClock.h"
#include "SampleSources.h"
#include "TypingLoop.h"
#include "workspace/editor/CodeDocument.h"
#include "workspace/editor/CodeEditorView.h"

#include "WidgetBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

using namespace qel;
using namespace qel::bench;
using namespace Qt::StringLiterals;

namespace {

const QSize kWindowSize(1000, 800);

// Runs the event loop until the document shows the colours of its text.
void waitForColours(CodeDocument &document)
{
    if (!document.isRecolouring())
        return;
    QEventLoop loop;
    QObject::connect(&document, &CodeDocument::recoloured, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::seconds(30), &loop, &QEventLoop::quit);
    loop.exec();
}

double openBare()
{
    QPlainTextEdit bare;
    bare.resize(kWindowSize);
    bare.show();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    bare.setPlainText(largeDartFile());
    bare.repaint();
    return double(clock.nsecsElapsed()) / 1e6;
}

void BM_OpenComparedWithABarePlainTextEdit(benchmark::State &state)
{
    double bareMs = 0;
    double editorMs = 0;
    double colouringMs = 0;
    for (auto _ : state) {
        const double bare = openBare();

        CodeEditorView editor;
        editor.resize(kWindowSize);
        editor.show();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        editor.showFile(u"lib/screens.dart"_s, largeDartFile(), u"dart"_s);
        editor.repaint();
        const double opened = double(clock.nsecsElapsed()) / 1e6;

        BusyClock colouring;
        waitForColours(editor.codeDocument());
        state.SetIterationTime(opened / 1e3);
        bareMs += bare;
        editorMs += opened;
        colouringMs += colouring.cpuMs();
    }
    const auto average = benchmark::Counter::kAvgIterations;
    state.counters["bare_ms"] = benchmark::Counter(bareMs, average);
    state.counters["ratio_to_bare"] = editorMs / bareMs;
    // Laid over the text in slices of a few milliseconds, between which the window paints.
    state.counters["colouring_cpu_ms"] = benchmark::Counter(colouringMs, average);
}

// Types one letter at the middle of the file, caret in view, and counts the main thread's time
// until the document is idle again: for the editor, until the recolour has been laid over it.
void typeOneLetterEach(benchmark::State &state, QPlainTextEdit &view, const std::function<void()> &settle)
{
    view.resize(kWindowSize);
    view.show();
    QApplication::setActiveWindow(&view);
    view.setFocus();
    settle();
    typeOneLetterAtLine(state, view, int(kLargeFileLines / 2), settle);
}

void BM_KeystrokeWithTheRecolourThatFollows(benchmark::State &state)
{
    CodeEditorView editor;
    // What the file store takes of each write: the whole text.
    QString stored;
    QObject::connect(&editor, &CodeEditorView::edited, &editor,
                     [&stored](const QString &, const QString &text) { stored = text; });
    editor.showFile(u"lib/screens.dart"_s, largeDartFile(), u"dart"_s);
    typeOneLetterEach(state, editor, [&editor] { waitForColours(editor.codeDocument()); });
}

void BM_KeystrokeInABarePlainTextEdit(benchmark::State &state)
{
    QPlainTextEdit bare;
    bare.setPlainText(largeDartFile());
    typeOneLetterEach(state, bare, [] {});
}

struct StepKey {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

const StepKey kStepKeys[] = {
    {"Right", Qt::Key_Right, Qt::NoModifier},
    {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier},
    {"Backspace", Qt::Key_Backspace, Qt::NoModifier},
    {"Ctrl+Delete", Qt::Key_Delete, Qt::ControlModifier},
};

// One key at the end of the first piece of a one-line file of 500,000 characters (a minified
// bundle, or one word that fills the line): the key steps over the line around the caret, a word
// step over the word it meets, which for the single word is the rest of the line. A key that
// changes the text is undone between iterations, untimed.
void BM_KeyAtTheEndOfAPieceOfALongLine(benchmark::State &state)
{
    constexpr qsizetype kLength = 500000;
    const bool oneWord = state.range(0) == 1;
    const StepKey &key = kStepKeys[state.range(1)];
    state.SetLabel(std::string(oneWord ? "one word " : "minified bundle ") + key.name);
    CodeEditorView editor;
    editor.resize(kWindowSize);
    editor.show();
    QApplication::setActiveWindow(&editor);
    editor.setFocus();
    editor.showFile(u"web/bundle.min.js"_s, oneWord ? QString(kLength, u'a') : minifiedBundle(kLength), u"js"_s);
    waitForColours(editor.codeDocument());
    double worst = 0;
    for (auto _ : state) {
        QTextCursor caret(editor.document());
        caret.setPosition(int(editor.codeDocument().pieceEnds().front()));
        editor.setTextCursor(caret);
        BusyClock busy;
        QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers);
        QApplication::sendEvent(&editor, &press);
        QKeyEvent release(QEvent::KeyRelease, key.key, key.modifiers);
        QApplication::sendEvent(&editor, &release);
        state.SetIterationTime(busy.cpuMs() / 1e3);
        worst = std::max(worst, busy.longestMs());
        if (editor.document()->isUndoAvailable())
            editor.undo();
    }
    state.counters["worst_stretch_ms"] = worst;
}

} // namespace

BENCHMARK(BM_OpenComparedWithABarePlainTextEdit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KeystrokeWithTheRecolourThatFollows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_KeystrokeInABarePlainTextEdit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_KeyAtTheEndOfAPieceOfALongLine)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

int main(int argc, char *argv[])
{
    return qel::bench::runWidgetBenchmarks(argc, argv);
}
