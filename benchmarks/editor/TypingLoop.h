#pragma once

#include "BusyClock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <algorithm>
#include <functional>

namespace qel::bench {

// Types one letter per iteration at the end of that line, caret in view, and counts the main
// thread's time until settle() returns: for an editor, until the recolour has been laid over it.
inline void typeOneLetterAtLine(benchmark::State &state, QPlainTextEdit &view, int line,
                                const std::function<void()> &settle)
{
    using namespace Qt::StringLiterals;
    QTextCursor caret(view.document()->findBlockByNumber(line));
    caret.movePosition(QTextCursor::EndOfBlock);
    view.setTextCursor(caret);
    view.centerCursor();
    QCoreApplication::processEvents();

    double longestSum = 0;
    double worst = 0;
    for (auto _ : state) {
        BusyClock busy;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, u"x"_s);
        QApplication::sendEvent(&view, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, u"x"_s);
        QApplication::sendEvent(&view, &release);
        settle();
        QCoreApplication::processEvents();
        state.SetIterationTime(busy.cpuMs() / 1e3);
        const double longest = busy.longestMs();
        longestSum += longest;
        worst = std::max(worst, longest);
    }
    state.counters["longest_stretch_ms"] = benchmark::Counter(longestSum, benchmark::Counter::kAvgIterations);
    state.counters["worst_stretch_ms"] = worst;
}

} // namespace qel::bench
