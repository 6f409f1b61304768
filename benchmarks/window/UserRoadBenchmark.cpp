// A new user's road through the real windows against the in-process stand-in, on a quiet computer
// and on one where 1,000 sleeping processes hold 50 open files each: the project of 2,000 files
// opened (its files land in the working copy), reverted to an older snapshot through History's
// Revert (answered yes), then, at once or after a pause, keys typed into the code editor one at a
// time, each timed until the file on disk holds it (target: each within a second). Then a chat
// reply rewrites 200 of the project's files and a chat build streams on; the user types, a word at
// a time, while the service ends the session: the longest gap between the ticks of a 10 ms timer
// on the main thread, from the end of the session until the sign-in page has been painted (target:
// at most 100 ms). The stand-in runs on a thread of its own, so that its work is not counted as
// the app's. Figures are counters; nothing fails. The keyring must be reachable, as for the tests
// (scripts/test.sh's environment).
#include "EventLoopRun.h"
#include "WidgetBenchmarkMain.h"
#include "app/MainWindow.h"
#include "app/QELApp.h"
#include "app/RootView.h"
#include "common/UrlOpener.h"
#include "files/BusyComputer.h"
#include "files/SampleProject.h"
#include "projects/AppState.h"
#include "projects/LoginView.h"
#include "service/AppConfigTesting.h"
#include "service/AuthStore.h"
#include "service/KeychainStoreTesting.h"
#include "service/ProjectItem.h"
#include "service/ServicePaths.h"
#include "standin/StandInService.h"
#include "widgets/AlertPresenter.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/editor/CodeEditorView.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/window/ChatComposer.h"
#include "workspace/window/RevertQuestion.h"
#include "workspace/window/WorkspaceView.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

using namespace qel;
using namespace qel::bench;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::ScriptedReply;
using standin::StreamEvent;

namespace {

constexpr int kFiles = 2000;
constexpr qsizetype kBytesPerFile = 2048;
constexpr int kKeys = 20;
constexpr int kReplyFiles = 200;
const QString kDemo = u"demo@example.com"_s;
const QString kOlderLabel = u"Older"_s;
const standin::RouteKey kCompile{"POST", QString(ServicePaths::compile)};

// Alerts answered with their first button, links opened nowhere: the app's for the whole process,
// as its crash guard keeps the first presenter it is given.
class FirstButtonAlerts final : public AlertPresenter
{
public:
    QCoro::Task<int> present(Alert) override { co_return 0; }
};

class NoBrowser final : public UrlOpener
{
public:
    bool open(const QUrl &) override { return true; }
};

FirstButtonAlerts &alerts()
{
    static FirstButtonAlerts presenter;
    return presenter;
}

NoBrowser &urls()
{
    static NoBrowser opener;
    return opener;
}

// The stand-in on a thread of its own: what it does to answer (reading a whole-list upload) is
// not the app's, and would otherwise be counted as a block of the app's main thread.
class StandInThread
{
public:
    StandInThread()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        call([this] {
            m_standIn = std::make_unique<standin::StandInService>();
            if (m_standIn->listen(0))
                m_baseUrl = m_standIn->baseUrl();
        });
    }

    ~StandInThread()
    {
        call([this] { m_standIn.reset(); });
        m_thread.quit();
        m_thread.wait();
    }

    Q_DISABLE_COPY_MOVE(StandInThread)

    // Empty when it does not listen.
    const QString &baseUrl() const { return m_baseUrl; }

    // Runs the work on the stand-in's thread and waits for it.
    void with(const std::function<void(standin::StandInService &)> &work)
    {
        call([this, &work] { work(*m_standIn); });
    }

private:
    void call(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject m_context;
    std::unique_ptr<standin::StandInService> m_standIn;
    QString m_baseUrl;
};

// A temporary home, which HOME names, and the stand-in, which the app's configuration names.
struct World {
    QTemporaryDir home;
    StandInThread standIn;

    bool start()
    {
        if (!home.isValid() || standIn.baseUrl().isEmpty())
            return false;
        qputenv("HOME", home.path().toUtf8());
        AppConfig::Testing::setApiBase(standIn.baseUrl());
        AppConfig::Testing::setSupabaseURL(standIn.baseUrl());
        return true;
    }
};

std::unique_ptr<World> &worldSlot()
{
    static std::unique_ptr<World> slot;
    return slot;
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values.at(values.size() / 2);
}

double loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    return file.open(QIODevice::ReadOnly) ? file.readLine().split(' ').value(0).toDouble() : 0;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the event loop until the condition holds, looking every 5 ms; false when the bound passed.
bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds bound)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > bound.count())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The project's files at the service; each version has texts of its own.
QList<standin::StoredFile> projectFiles(int version)
{
    QList<standin::StoredFile> files;
    files.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        QString text = sampleProjectText(i, kBytesPerFile);
        text.replace(6, 8, u"%1"_s.arg(version, 8, 10, QChar(u'0')));
        files.append({sampleProjectPath(i), text});
    }
    return files;
}

// The reply rewrites files the project has, not the one open in the editor.
QString replyFilePath(int i)
{
    return sampleProjectPath(kFiles / 2 + i);
}

QString replyFileText(int i)
{
    return u"class Rewritten%1 {}\n"_s.arg(i);
}

StreamEvent eventOf(const QJsonObject &event, std::chrono::milliseconds delay)
{
    return {"data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n", delay};
}

// A reply that writes its files one after another, then ends with all of them.
ScriptedReply replyWritingFiles()
{
    QList<StreamEvent> events{eventOf({{u"type"_s, u"status"_s}, {u"message"_s, u"Writing the app…"_s}}, 0ms)};
    QJsonArray all;
    for (int i = 0; i < kReplyFiles; ++i) {
        const QJsonObject file{{u"path"_s, replyFilePath(i)}, {u"content"_s, replyFileText(i)}};
        all.append(file);
        events.append(
            eventOf({{u"type"_s, u"file"_s}, {u"file"_s, file}, {u"index"_s, i}, {u"total"_s, kReplyFiles}}, 2ms));
    }
    events.append(
        eventOf({{u"type"_s, u"done"_s}, {u"explanation"_s, u"Added the screens."_s}, {u"files"_s, all}}, 2ms));
    return ScriptedReply::events(events);
}

// A build that goes on for a minute.
ScriptedReply longRunningReply()
{
    QList<StreamEvent> events;
    for (int i = 0; i < 240; ++i)
        events.append(eventOf({{u"type"_s, u"status"_s}, {u"message"_s, u"Building… %1"_s.arg(i)}}, 250ms));
    events.append(eventOf({{u"type"_s, u"done"_s}, {u"explanation"_s, u"Built."_s}, {u"files"_s, QJsonArray()}}, 0ms));
    return ScriptedReply::events(events);
}

// The longest gap between the ticks of a 10 ms timer on the main thread since restart().
class TickGaps
{
public:
    TickGaps()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(10ms);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }

    void restart()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_tick.start();
    }

    double longestMs()
    {
        m_tick.stop();
        m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_last);
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Notes when a sign-in page is first painted.
class SignInPaint final : public QObject
{
public:
    SignInPaint() { qApp->installEventFilter(this); }
    ~SignInPaint() override { qApp->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(SignInPaint)

    bool painted() const { return m_painted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<LoginView *>(watched))
            m_painted = true;
        return false;
    }

private:
    bool m_painted = false;
};

// One user, one project: the app launched and signed in, the project as the service holds it.
class Road
{
public:
    Road(StandInThread &standIn, QString projectId) : m_standIn(standIn), m_projectId(std::move(projectId))
    {
        m_standIn.with([this](standin::StandInService &service) {
            standin::StandInState &state = service.state();
            state.addProject(kDemo, {m_projectId, u"Road"_s, u"flutter"_s, QString()});
            state.takeSnapshot(m_projectId, kOlderLabel, projectFiles(1));
            state.takeSnapshot(m_projectId, u"Newer"_s, projectFiles(2));
            state.workspace(m_projectId).files = projectFiles(2);
        });
    }

    ~Road()
    {
        m_app.reset();
        m_standIn.with([](standin::StandInService &service) { service.clearScripts(); });
    }

    Q_DISABLE_COPY_MOVE(Road)

    // Signed in, the project opened from the list's action and its files in the working copy.
    bool open()
    {
        m_app = std::make_unique<QELApp>(alerts(), urls());
        m_app->launch();
        runToEnd(m_app->auth().signIn(kDemo, u"demo-password"_s));
        if (!m_app->auth().isAuthenticated())
            return false;
        m_app->appState().openProject(ProjectItem(m_projectId, u"Road"_s, u"flutter"_s, QString()), std::nullopt);
        const QString last = sampleProjectPath(kFiles - 1);
        return waitFor(
            [this, &last] {
                const Workspace *shown = workspace();
                return shown && shown->orchestrator().isPolling()
                       && readFile(shown->files().localRoot() + u'/' + last).size() == kBytesPerFile;
            },
            120s);
    }

    // History, the older snapshot's Revert, and yes to the question; true once the revert said it
    // was done.
    bool revertToOlder()
    {
        auto *history = m_app->mainWindow().findChild<QPushButton *>(u"actionHistory"_s);
        if (!history)
            return false;
        history->click();
        QPushButton *revert = nullptr;
        const bool listed = waitFor(
            [this, &revert] {
                for (QPushButton *button : m_app->mainWindow().findChildren<QPushButton *>(u"revert"_s)) {
                    if (button->isVisible() && button->isEnabled()
                        && button->accessibleName().startsWith(u"Revert to "_s + kOlderLabel + u", "_s))
                        revert = button;
                }
                return revert != nullptr;
            },
            60s);
        if (!listed)
            return false;
        revert->click();
        auto *question = m_app->mainWindow().findChild<RevertQuestion *>();
        if (!question || !waitFor([question] { return question->isVisible(); }, 10s))
            return false;
        for (QPushButton *button : question->findChildren<QPushButton *>()) {
            if (button->text() == u"Revert"_s)
                button->click();
        }
        return waitFor(
            [this] {
                const QList<ChatLine> &lines = workspace()->chat().lines();
                return std::any_of(lines.cbegin(), lines.cend(), [](const ChatLine &line) {
                    return line.text.startsWith(u"Reverted project to “"_s + kOlderLabel);
                });
            },
            120s);
    }

    // The editor has the keyboard, its caret at the end of the open file.
    CodeEditorView *editorWithKeys()
    {
        auto *editor = m_app->mainWindow().findChild<CodeEditorView *>();
        if (!editor)
            return nullptr;
        m_app->mainWindow().activateWindow();
        if (!QTest::qWaitForWindowActive(&m_app->mainWindow()))
            return nullptr;
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        return editor;
    }

    // Each key typed once the one before is on disk: how long each took to get there (ms); none
    // when a key never got there.
    std::vector<double> typeKeyByKey()
    {
        CodeEditorView *editor = editorWithKeys();
        if (!editor || workspace()->files().selectedPath().isEmpty())
            return {};
        const QString path = workspace()->files().localRoot() + u'/' + workspace()->files().selectedPath();
        std::vector<double> times;
        for (int key = 0; key < kKeys; ++key) {
            QElapsedTimer timer;
            timer.start();
            QTest::keyClick(editor, char('a' + key % 26));
            const QByteArray expected = editor->toPlainText().toUtf8();
            if (!waitFor([&] { return readFile(path) == expected; }, 120s))
                return {};
            times.push_back(msSince(timer));
        }
        return times;
    }

    // A chat reply that rewrites 200 of the project's files; true once they are on disk and the reply
    // has ended.
    bool replyWrites200Files()
    {
        m_standIn.with([](standin::StandInService &service) { service.enqueue(kCompile, replyWritingFiles()); });
        if (!send(u"Add two hundred screens"_s))
            return false;
        const QString root = workspace()->files().localRoot();
        return waitFor(
            [this, &root] {
                for (int i = 0; i < kReplyFiles; ++i) {
                    if (readFile(root + u'/' + replyFilePath(i)) != replyFileText(i).toUtf8())
                        return false;
                }
                return !workspace()->chat().isBusy();
            },
            120s);
    }

    // A chat build that goes on streaming for a minute; true once it runs.
    bool startLongBuild()
    {
        m_standIn.with([](standin::StandInService &service) { service.enqueue(kCompile, longRunningReply()); });
        return send(u"Build it"_s) && waitFor([this] { return workspace()->chat().isBusy(); }, 10s);
    }

    // The service forgets the session and refuses its renewal; the next request finds out.
    void endSession()
    {
        m_standIn.with([](standin::StandInService &service) {
            service.state().expireAccessTokens();
            service.setOverride({"POST", u"/api/auth/desktop"_s, u"refresh"_s},
                                ScriptedReply::raw(401, R"({"error":"Invalid refresh token"})"));
            service.setOverride({"POST", u"/auth/v1/token"_s},
                                ScriptedReply::raw(400, R"({"error_code":"refresh_token_not_found"})"));
        });
    }

    Workspace *workspace() const
    {
        auto *view = qobject_cast<WorkspaceView *>(m_app->mainWindow().rootView().currentScreen());
        return view ? &view->workspace() : nullptr;
    }

private:
    // The prompt typed into the composer and sent with its button.
    bool send(const QString &prompt)
    {
        auto *composer = m_app->mainWindow().findChild<ChatComposer *>();
        if (!composer)
            return false;
        composer->editor().setPlainText(prompt);
        if (!waitFor([composer] { return composer->sendButton().isEnabled(); }, 10s))
            return false;
        composer->sendButton().click();
        return true;
    }

    StandInThread &m_standIn;
    const QString m_projectId;
    std::unique_ptr<QELApp> m_app;
};

// Words of five keys, 100 ms apart, a second's pause after each, into the editor while it stands.
class WordTypist
{
public:
    explicit WordTypist(CodeEditorView &editor) : m_editor(&editor)
    {
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            if (!m_editor)
                return;
            QTest::keyClick(m_editor.data(), char('a' + m_typed % 26));
            ++m_typed;
            m_tick.start(m_typed % 5 == 0 ? 1000ms : 100ms);
        });
        m_tick.start(100ms);
    }

    int typed() const { return m_typed; }

private:
    QPointer<CodeEditorView> m_editor;
    QTimer m_tick;
    int m_typed = 0;
};

// range(0): sleeping processes holding 50 open files each; range(1): the pause after the revert
// before the first key (ms), none or just past the quiet disk's wait of 3 s.
void BM_NewUserRoad(benchmark::State &state)
{
    World &world = *worldSlot();
    const BusyComputer busy(int(state.range(0)));
    double loadSum = loadAverage();
    for (auto _ : state) {
        Road road(world.standIn, u"road-%1-%2"_s.arg(state.range(0)).arg(state.range(1)));
        QElapsedTimer stage;
        stage.start();
        if (!road.open()) {
            state.SkipWithError("the project did not open with its files on disk");
            return;
        }
        state.counters["open_s"] = msSince(stage) / 1e3;
        stage.restart();
        if (!road.revertToOlder()) {
            state.SkipWithError("the revert did not finish");
            return;
        }
        state.counters["revert_s"] = msSince(stage) / 1e3;
        loadSum += loadAverage();

        // The user reads the reverted file a moment before typing.
        waitFor([] { return false; }, std::chrono::milliseconds(state.range(1)));
        const std::vector<double> keys = road.typeKeyByKey();
        if (keys.empty()) {
            state.SkipWithError("a key's text never reached the disk");
            return;
        }
        state.counters["key_on_disk_max_ms"] = *std::max_element(keys.cbegin(), keys.cend());
        state.counters["key_on_disk_median_ms"] = median(keys);
        state.counters["keys_over_1s"] =
            double(std::count_if(keys.cbegin(), keys.cend(), [](double ms) { return ms > 1000; }));
        loadSum += loadAverage();

        stage.restart();
        if (!road.replyWrites200Files()) {
            state.SkipWithError("the reply's files did not reach the disk");
            return;
        }
        state.counters["reply_files_on_disk_s"] = msSince(stage) / 1e3;
        if (!road.startLongBuild()) {
            state.SkipWithError("the chat build did not start");
            return;
        }
        CodeEditorView *editor = road.editorWithKeys();
        if (!editor) {
            state.SkipWithError("no editor");
            return;
        }
        const WordTypist typist(*editor);
        const SignInPaint signIn;
        TickGaps gaps;
        if (!waitFor([&typist] { return typist.typed() >= 5; }, 10s) || !road.workspace()->chat().isBusy()) {
            state.SkipWithError("the user was not typing during a chat build");
            return;
        }
        // The session has ended once the stand-in has forgotten it; the main thread waits for that.
        road.endSession();
        gaps.restart();
        stage.restart();
        if (!waitFor([&signIn] { return signIn.painted(); }, 120s)) {
            state.SkipWithError("the sign-in page was never painted");
            return;
        }
        state.counters["sign_in_painted_after_s"] = msSince(stage) / 1e3;
        state.counters["session_end_longest_block_ms"] = gaps.longestMs();
        // What the closed window left to do must not freeze the page either.
        gaps.restart();
        waitFor([] { return false; }, 3s);
        state.counters["next_3s_longest_block_ms"] = gaps.longestMs();
        loadSum += loadAverage();
    }
    state.counters["processes"] = double(busy.size());
    state.counters["load1"] = loadSum / 4;
}

} // namespace

BENCHMARK(BM_NewUserRoad)
    ->ArgNames({"processes", "pause_ms"})
    ->ArgsProduct({{0, 1000}, {0, 3200}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

int main(int argc, char *argv[])
{
    return runWidgetBenchmarks(
        argc, argv,
        [] {
            KeychainStore::Testing::setService(u"qel-road-benchmark"_s);
            worldSlot() = std::make_unique<World>();
            return worldSlot()->start();
        },
        [] {
            worldSlot().reset();
            KeychainStore::Testing::deleteAll();
        },
        "The stand-in service did not start.");
}
