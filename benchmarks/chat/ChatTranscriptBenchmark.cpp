// A shown chat pane's transcript holding 500 messages while a reply streams into it: every tick the
// answer line grows by a few words, and every twentieth tick a new line is appended. Prints the
// median, 95th percentile and longest time one update took (store change, layout and scroll) and
// the longest stretch the main thread ran without going back to wait; all should stay under a frame
// (16 ms). On a loaded machine the longest figures catch the scheduler as much as the transcript.
#include "editor/BusyClock.h"
#include "service/APIClient.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/panels/ChatTranscript.h"

#include "WidgetBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QTimer>

#include <algorithm>
#include <chrono>

using namespace qel;
using namespace qel::bench;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int kMessages = 500;
constexpr auto kTick = 16ms;
constexpr auto kDuration = 5s;

void BM_StreamingIntoAFiveHundredMessageTranscript(benchmark::State &state)
{
    for (auto _ : state) {
        ChatStore chat(u"bench"_s, APIClient::shared());
        for (int i = 0; i < kMessages; ++i)
            chat.appendLine(
                ChatLine::make(i % 2 ? u"assistant"_s : u"user"_s,
                               u"Message %1: make the list screen show the habits with their streaks"_s.arg(i)));
        ChatTranscript transcript(chat);
        transcript.resize(420, 800);
        transcript.show();
        QCoreApplication::processEvents();

        qint64 ticks = 0;
        QList<qint64> updateNs;
        QTimer writer;
        writer.setInterval(kTick);
        writer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&writer, &QTimer::timeout, &writer, [&] {
            QElapsedTimer update;
            update.start();
            if (++ticks % 20 == 0)
                chat.appendLine(ChatLine::make(u"assistant"_s, {}, u"coder"_s, {}, 0, true));
            chat.updateLine(chat.lines().constLast().id, [](ChatLine &line) { line.text += u"some more words "_s; });
            QCoreApplication::processEvents();
            updateNs.append(update.nsecsElapsed());
        });

        QEventLoop loop;
        QTimer::singleShot(kDuration, &loop, &QEventLoop::quit);
        BusyClock clock;
        writer.start();
        loop.exec();

        state.counters["updates"] = double(ticks);
        std::sort(updateNs.begin(), updateNs.end());
        const auto percentileMs = [&updateNs](double share) {
            return updateNs.isEmpty() ? 0.0 : double(updateNs.at(qsizetype(share * double(updateNs.size() - 1)))) / 1e6;
        };
        state.counters["medianUpdateMs"] = percentileMs(0.5);
        state.counters["p95UpdateMs"] = percentileMs(0.95);
        state.counters["longestUpdateMs"] = percentileMs(1.0);
        state.counters["longestBlockMs"] = clock.longestMs();
    }
}

} // namespace

BENCHMARK(BM_StreamingIntoAFiveHundredMessageTranscript)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char *argv[])
{
    return qel::bench::runWidgetBenchmarks(argc, argv);
}
