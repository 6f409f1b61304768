// The window keeping up, each figure beside a reference measured in the same run, at n, 4n and 16n
// items so that the growth shows: the Issues tab shown and updated with 50, 200 and 800 issues
// (a bare QListView of the messages as reference); a transcript of 500, 2,000 and 8,000 messages
// opened (a bare word-wrapped QListView); a streamed reply's update at 2,000, 8,000 and 32,000
// characters (a word-wrapped QLabel given the whole text, as a bubble once was); 100 keystrokes in
// the editor of a project of 500, 2,000 and 8,000 files with the scans they start (a bare
// QPlainTextEdit); the toolbar's rules per device-log line after 1,000, 4,000 and 16,000 lines (the
// device store with no view). Figures are printed; nothing fails.
#include "WidgetBenchmarkMain.h"
#include "devices/DevicesStore.h"
#include "editor/BusyClock.h"
#include "service/APIClient.h"
#include "service/ProjectItem.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/editor/CodeEditorView.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/panels/ChatTranscript.h"
#include "workspace/panels/IssuesListView.h"
#include "workspace/panels/IssuesPanel.h"
#include "workspace/run/LiveRunSession.h"
#include "workspace/window/EditorPane.h"
#include "workspace/window/ToolbarActions.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace qel;
using namespace qel::bench;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Works from nanoseconds because many figures here are below a millisecond, which a
// whole-millisecond reading would round to 0. For example, 1,250,000 ns gives 1.25.
double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Runs what was posted until the view is still.
void settle()
{
    // Handling one event can post another or start a zero timer, so the queue is run more than
    // once. Three turns is a fixed bound, not a test of stillness: a timer with a real delay can
    // still be pending on return.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
}

// One row of a table: the figure at n, 4n and 16n, its reference, and the growth.
void printRow(const char *what, const QList<int> &sizes, const QList<double> &ours, const QList<double> &reference,
              const char *unit)
{
    // The three lists run in parallel and must hold at least three entries, as the growth reads
    // indexes 0, 1 and 2. With 2, 8 and 32 ms at 50, 200 and 800 items it prints 4.00 and 16.00, a
    // cost in step with the count; a cost that ignores the count prints about 1.00 twice. A first
    // figure or a reference of zero prints 0.00 instead of dividing by it.
    std::printf("%-44s", what);
    for (qsizetype i = 0; i < sizes.size(); ++i)
        std::printf("  n=%-6d %8.3f %s (ref %8.3f, x%.2f)", sizes.at(i), ours.at(i), unit, reference.at(i),
                    reference.at(i) > 0 ? ours.at(i) / reference.at(i) : 0.0);
    std::printf("  growth 4n/n %.2f, 16n/n %.2f\n", ours.at(0) > 0 ? ours.at(1) / ours.at(0) : 0.0,
                ours.at(0) > 0 ? ours.at(2) / ours.at(0) : 0.0);
    // Output to a pipe or file is buffered, so without the flush a row could appear long after it
    // was measured, or be lost if a later benchmark crashed.
    std::fflush(stdout);
}

QString message(int i)
{
    static const QStringList kinds{
        u"lib/screens/habit_list_%1.dart:%2:7: Error: The getter 'streak' isn't defined"_s,
        u"Undefined name 'habitRepository' in lib/data/store_%1.dart line %2"_s,
        u"Expected ';' after this, in a statement that goes on for a while and wraps %1 %2"_s};
    return kinds.at(i % kinds.size()).arg(i).arg(i % 300 + 1);
}

// The Qt reference for a list of texts: a word-wrapping QListView over a string model, shown.
struct ReferenceList {
    ReferenceList(QSize size, const QStringList &texts) : model(texts)
    {
        list.setWordWrap(true);
        list.setModel(&model);
        list.resize(size);
        list.show();
    }
    void layOutAndPaint()
    {
        // Both calls act at once. Left to itself the view would put off its layout and painting to
        // the event loop, and a timer read straight afterwards would miss them.
        list.doItemsLayout();
        list.viewport()->repaint();
    }

    // The model is declared before the view so that it is destroyed after it; the view is never
    // left pointing at a dead model.
    QStringListModel model;
    QListView list;
};

IssuesPanelModel::Input issuesInput(int count, bool fixing)
{
    IssuesPanelModel::Input input;
    // For the same count, two calls differ only in the fixing flag of row 0 and in sessionFixing.
    // The ids, messages and order stay the same, which is what makes the second model a change to
    // one row and not a new list.
    for (int i = 0; i < count; ++i)
        input.sessionIssues.append({.id = u"flutter-err-%1"_s.arg(i),
                                    .source = i % 2 ? u"flutter"_s : u"editor"_s,
                                    .severity = u"error"_s,
                                    .message = message(i),
                                    .path = u"lib/f%1.dart"_s.arg(i),
                                    .line = i + 1,
                                    .fixing = fixing && i == 0});
    input.sessionFixing = fixing;
    return input;
}

void BM_IssuesShownAndUpdated(benchmark::State &state)
{
    for (auto _ : state) {
        const QList<int> sizes{50, 200, 800};
        QList<double> shown, updated, refShown, refUpdated;
        for (const int count : sizes) {
            IssuesPanel panel;
            panel.resize(900, 360);
            panel.show();
            // Lets the empty panel finish showing itself, so that the first figure holds the cost
            // of the issues and not of the window.
            settle();
            QElapsedTimer timer;
            timer.start();
            // The span takes in building the input and the model as well as showing them. The
            // layout and the repaint are forced before the timer is read, as they are for the
            // reference.
            panel.showModel(IssuesPanelModel::make(issuesInput(count, false)));
            panel.list().layOutNow();
            panel.list().viewport()->repaint();
            shown.append(msSince(timer));
            timer.restart();
            // The panel already shows the same issues here, so this is the price of one changed
            // state in a list of that length. A fresh panel would measure the first showing again.
            panel.showModel(IssuesPanelModel::make(issuesInput(count, true)));
            panel.list().layOutNow();
            panel.list().viewport()->repaint();
            updated.append(msSince(timer));

            // Starts empty, as the panel did, and gets its texts only once the timer runs.
            ReferenceList reference(QSize(900, 360), {});
            settle();
            QStringList messages;
            for (int i = 0; i < count; ++i)
                messages.append(message(i));
            timer.restart();
            reference.model.setStringList(messages);
            reference.layOutAndPaint();
            refShown.append(msSince(timer));
            timer.restart();
            // Row 0 held message(0), which is of another kind, so its text really changes. The
            // layout that follows goes through the whole list again, so this reference also grows
            // with the number of rows.
            reference.model.setData(reference.model.index(0), message(1));
            reference.layOutAndPaint();
            refUpdated.append(msSince(timer));
        }
        printRow("Issues tab shown (ms)", sizes, shown, refShown, "ms");
        printRow("Issues tab updated, one row's state (ms)", sizes, updated, refUpdated, "ms");
        state.counters["shown200Ms"] = shown.at(1);
        state.counters["updated200Ms"] = updated.at(1);
    }
}

QString chatText(int i)
{
    static const QStringList texts{
        u"Make the list screen show the habits with their streaks."_s,
        u"I'll build the habit list with a streak counter per row, an add sheet and local persistence.\n"
        "The screens live in lib/screens and the store in lib/data."_s,
        u"Flutter build started on Linux"_s};
    return texts.at(i % texts.size());
}

void BM_TranscriptOpened(benchmark::State &state)
{
    for (auto _ : state) {
        const QList<int> sizes{500, 2000, 8000};
        QList<double> blocks, refBlocks;
        for (const int count : sizes) {
            ChatStore chat(u"bench"_s, APIClient::shared());
            QList<ChatLine> lines;
            QStringList texts;
            for (int i = 0; i < count; ++i) {
                lines.append(ChatLine::make(i % 2 ? u"assistant"_s : u"user"_s, chatText(i)));
                texts.append(chatText(i));
            }
            // The store is filled, and what that posted is run, before the clock exists, so only
            // the opening of the view is measured.
            chat.replaceLines(lines);
            settle();
            // Started before the transcript is constructed and read after settle(), so that
            // construction, layout, first paint and the work they post all fall within its span.
            BusyClock clock;
            ChatTranscript transcript(chat);
            transcript.resize(420, 800);
            transcript.show();
            transcript.layOutNow();
            transcript.viewport()->repaint();
            settle();
            blocks.append(clock.longestMs());

            BusyClock refClock;
            ReferenceList reference(QSize(420, 800), texts);
            reference.list.doItemsLayout();
            reference.list.scrollToBottom();
            reference.list.viewport()->repaint();
            settle();
            refBlocks.append(refClock.longestMs());
        }
        printRow("Transcript opened, longest block (ms)", sizes, blocks, refBlocks, "ms");
        state.counters["open8000BlockMs"] = blocks.at(2);
    }
}

void BM_StreamedReply(benchmark::State &state)
{
    for (auto _ : state) {
        const QList<int> sizes{2000, 8000, 32000};
        QList<double> perUpdate, refPerUpdate, layoutPerUpdate;
        // One store, one transcript and one reply serve all three sizes: the reply grows on from
        // 2,000 to 8,000 to 32,000 characters below the same 500 older messages.
        ChatStore chat(u"bench"_s, APIClient::shared());
        for (int i = 0; i < 500; ++i)
            chat.appendLine(ChatLine::make(i % 2 ? u"assistant"_s : u"user"_s, chatText(i)));
        ChatTranscript transcript(chat);
        transcript.resize(420, 800);
        transcript.show();
        settle();
        // Kept for its id, by which each later update finds the line in the store.
        const ChatLine answer = ChatLine::make(u"assistant"_s, {}, u"coder"_s, {}, 0, true);
        chat.appendLine(answer);
        QLabel reference;
        reference.setWordWrap(true);
        reference.setTextInteractionFlags(Qt::TextSelectableByMouse);
        reference.resize(370, 800);
        reference.show();

        QString reply;
        int word = 0;
        for (const int size : sizes) {
            // The updates of the last 500 characters before this size.
            qint64 ours = 0;
            qint64 layout = 0;
            qint64 theirs = 0;
            int updates = 0;
            while (reply.size() < size) {
                reply += u"word%1 "_s.arg(word % 97);
                // The counter goes up before the test, so a line break follows the 12th word, the
                // 24th and so on. The reply is thus many short paragraphs, not one endless line.
                if (++word % 12 == 0)
                    reply += u'\n';
                // For a size of 2,000, updates count once the reply is longer than 1,500
                // characters. At about seven characters a word that averages some 70 updates. The
                // earlier ones are still laid out and painted, so that the view reaches the
                // measured length as it would in a real stream.
                const bool counted = reply.size() > size - 500;
                QElapsedTimer timer;
                timer.start();
                chat.updateLine(answer.id, [&reply](ChatLine &line) { line.text = reply; });
                transcript.layOutNow();
                if (counted)
                    layout += timer.nsecsElapsed();
                transcript.viewport()->repaint();
                // The timer was not restarted after the layout, so this sum contains the layout's
                // share as well as the paint. That is why the second row is printed as part of the
                // first.
                if (counted)
                    ours += timer.nsecsElapsed();
                timer.restart();
                if (counted) {
                    reference.setText(reply);
                    // A label does not grow by itself when its text does. Without the new height
                    // it would paint only the part of the reply that fits the old one.
                    reference.resize(370, reference.heightForWidth(370));
                    reference.repaint();
                    theirs += timer.nsecsElapsed();
                    ++updates;
                }
            }
            // The sums are in nanoseconds, hence the division by 1e6. The lower bound of 1 keeps a
            // size without counted updates from dividing by zero.
            perUpdate.append(double(ours) / 1e6 / std::max(1, updates));
            layoutPerUpdate.append(double(layout) / 1e6 / std::max(1, updates));
            refPerUpdate.append(double(theirs) / 1e6 / std::max(1, updates));
        }
        printRow("Streamed reply, one update (ms)", sizes, perUpdate, refPerUpdate, "ms");
        printRow("  of which the layout (ms)", sizes, layoutPerUpdate, refPerUpdate, "ms");
        state.counters["update32000Ms"] = perUpdate.at(2);
    }
}

// A workspace on a temporary home. The order of the members matters, as they are destroyed in
// reverse: the workspace goes first, then the uploads it was given, and the directory last.
struct Project {
    QTemporaryDir home;
    DetachedUploads uploads{APIClient::shared()};
    std::unique_ptr<Workspace> workspace;

    explicit Project(int files)
    {
        // Must come before the workspace is constructed, so that any path it takes from HOME lies
        // in the temporary directory. This is why the workspace is made in the body and held by
        // pointer.
        qputenv("HOME", home.path().toLocal8Bit());
        workspace = std::make_unique<Workspace>(ProjectItem(u"bench"_s, u"Bench"_s, u"flutter"_s, QString()),
                                                APIClient::shared(), uploads);
        // Far longer than the benchmark runs, so that no autosave falls due among the measured
        // keystrokes.
        workspace->files().setAutosaveDelay(1h);
        QList<WorkspaceFileItem> items;
        for (int i = 0; i < files; ++i)
            items.append(WorkspaceFileItem(u"lib/src/part%1/file%2.dart"_s.arg(i / 50).arg(i),
                                           u"class File%1 {\n  int value() => %1;\n}\n"_s.arg(i)));
        workspace->files().setFiles(items);
    }
};

void BM_Keystrokes(benchmark::State &state)
{
    for (auto _ : state) {
        const QList<int> sizes{500, 2000, 8000};
        QList<double> longest, mean, refLongest, scans;
        for (const int count : sizes) {
            Project project(count);
            Workspace &workspace = *project.workspace;
            // Short, so that the scan after the last key starts well within the 300 ms waited for
            // below.
            workspace.orchestrator().setEditPause(50ms);
            int refreshes = 0;
            QObject::connect(
                &workspace.orchestrator(), &WorkspaceOrchestrator::actionStarted, &workspace.orchestrator(),
                [&refreshes](WorkspaceAction action) { refreshes += action == WorkspaceAction::RefreshIssues; });
            EditorPane pane(workspace);
            pane.resize(800, 600);
            pane.show();
            workspace.files().setSelectedPath(u"lib/src/part0/file0.dart"_s);
            workspace.state().setEditorText(workspace.files().selectedContent());
            settle();
            CodeEditorView &editor = pane.editor();
            editor.setFocus();
            editor.moveCursor(QTextCursor::End);
            // Drops the scans that opening the project and its file started, so that the count
            // belongs to the typing alone.
            refreshes = 0;
            double worst = 0;
            double total = 0;
            for (int key = 0; key < 100; ++key) {
                QElapsedTimer timer;
                timer.start();
                QTest::keyClick(&editor, Qt::Key(Qt::Key_A + key % 26));
                // Run inside the timed span, so that work the key posted, such as a repaint,
                // counts towards that key and does not slip into the next one.
                QCoreApplication::processEvents();
                const double ms = msSince(timer);
                worst = std::max(worst, ms);
                total += ms;
            }
            const int whileTyping = refreshes;
            QElapsedTimer pause;
            pause.start();
            // Two conditions: at least 300 ms, so that the edit pause can run out and its scan
            // begin, and then no scan still running. Testing only for a running scan could end the
            // wait before one had started.
            while (pause.elapsed() < 300 || workspace.state().issuesScanning())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            longest.append(worst);
            // The divisor is the number of turns of the key loop above; the two must change
            // together.
            mean.append(total / 100);
            scans.append(refreshes);
            std::printf("  %d files: %d scans while typing, %d after the pause\n", count, whileTyping,
                        refreshes - whileTyping);

            // Holds just the text of the open file, so its figure should not depend on the size of
            // the project. Growth in the pane's figure beside it comes from the project.
            QPlainTextEdit bare;
            bare.setPlainText(workspace.files().selectedContent());
            bare.show();
            bare.setFocus();
            double bareWorst = 0;
            for (int key = 0; key < 100; ++key) {
                QElapsedTimer timer;
                timer.start();
                QTest::keyClick(&bare, Qt::Key_A);
                QCoreApplication::processEvents();
                bareWorst = std::max(bareWorst, msSince(timer));
            }
            refLongest.append(bareWorst);
        }
        printRow("Keystroke, longest (ms)", sizes, longest, refLongest, "ms");
        printRow("Keystroke, mean (ms)", sizes, mean, refLongest, "ms");
        std::printf("%-44s  %.0f, %.0f, %.0f scans for 100 keystrokes and one pause\n", "Scans started", scans.at(0),
                    scans.at(1), scans.at(2));
        state.counters["keystroke2000LongestMs"] = longest.at(1);
        state.counters["scans2000"] = scans.at(1);
    }
}

// A working copy where the Flutter app is not where the detection looks first.
void writeTree(const QString &root, int entries)
{
    for (int i = 0; i < entries; ++i) {
        // Forty files to a directory: the 800 entries used below fill part0 to part19.
        const QString path = root + u"/web/src/part%1/file%2.ts"_s.arg(i / 40).arg(i);
        // QFile does not create missing directories, so opening the file would fail without this.
        // For a directory that already exists the call changes nothing.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("export const x = 1;\n");
    }
    QDir().mkpath(root + u"/apps/mobile/lib"_s);
    QFile pubspec(root + u"/apps/mobile/pubspec.yaml"_s);
    if (pubspec.open(QIODevice::WriteOnly))
        pubspec.write("name: mobile\n");
}

// Lines at 5,000 a second (five every millisecond); the main thread's processor time per line.
double feedMicrosPerLine(DevicesStore &store, int lines, int &written)
{
    // The lines come from a timer in a running event loop, not from a plain loop, so that what the
    // store's listeners post between lines is run and counted too.
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1ms);
    int left = lines;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        // A thousand lines take 200 ticks. The second condition cuts the last tick short when the
        // number is not a multiple of five. The shared counter keeps the numbering going from one
        // call to the next.
        for (int i = 0; i < 5 && left > 0; ++i, --left)
            store.appendLog(u"flutter: I/flutter (4242): frame %1 rendered"_s.arg(written++));
        if (left == 0)
            loop.quit();
    });
    BusyClock clock;
    tick.start();
    loop.exec();
    // Milliseconds to microseconds, then per line: 30 ms of processor time over 1,000 lines is 30
    // us each. The number of lines must be above zero.
    return clock.cpuMs() * 1000 / lines;
}

void BM_ToolbarRulesPerLogLine(benchmark::State &state)
{
    for (auto _ : state) {
        const QList<int> marks{1000, 4000, 16000};
        const int batch = 1000;
        QList<double> perLine, refPerLine;
        Project project(10);
        Workspace &workspace = *project.workspace;
        // The tree must be on disk before the toolbar is constructed, so that its rules meet it
        // from the start.
        writeTree(workspace.files().localRoot(), 800);
        ToolbarActions toolbar(workspace, LiveRunSession::shared());
        toolbar.resize(1200, 40);
        toolbar.show();
        settle();
        DevicesStore bare(u"bench-bare"_s, APIClient::shared());

        int written = 0;
        int bareWritten = 0;
        for (const int mark : marks) {
            // Fills both stores, unmeasured, to one batch short of the mark; the batch then ends
            // exactly on it. For 4,000 that means filling from 1,000 to 3,000 and measuring the
            // last 1,000. For the first mark nothing is filled. The test reads only one counter,
            // which is enough because both stores receive the same number of lines at each step.
            while (written < mark - batch) {
                workspace.deviceStore().appendLog(u"flutter: line %1"_s.arg(written++));
                bare.appendLog(u"flutter: line %1"_s.arg(bareWritten++));
            }
            perLine.append(feedMicrosPerLine(workspace.deviceStore(), batch, written));
            refPerLine.append(feedMicrosPerLine(bare, batch, bareWritten));
        }
        printRow("Toolbar rules per device-log line (us)", marks, perLine, refPerLine, "us");
        state.counters["perLine16000Us"] = perLine.at(2);
    }
}

} // namespace

// One iteration each, as every body goes through its own three sizes. The time the library reports
// covers set-up and references too; the figures to read are the printed rows and the counters.
BENCHMARK(BM_IssuesShownAndUpdated)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TranscriptOpened)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamedReply)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Keystrokes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToolbarRulesPerLogLine)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char *argv[])
{
    return qel::bench::runWidgetBenchmarks(argc, argv);
}
