#pragma once

#include "ChatTestSupport.h"

#include "service/APIClient.h"
#include "standin/StandInService.h"
#include "support/StandInFixture.h"
#include "support/TestSupport.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/Workspace.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>

namespace qel::test {

inline const standin::RouteKey kCompile{"POST", QStringLiteral("/api/ai/compile")};
inline const standin::RouteKey kAppend{"POST", QStringLiteral("/api/workspace/chat"), QStringLiteral("append")};
inline const standin::RouteKey kUpload{"PUT", QStringLiteral("/api/workspace/files")};

// One event line of a scripted stream.
inline standin::StreamEvent event(const char *json, std::chrono::milliseconds delay = std::chrono::milliseconds(0))
{
    return {QByteArray("data: ") + json + "\n\n", delay};
}

inline standin::StreamEvent event(const QJsonObject &object,
                                  std::chrono::milliseconds delay = std::chrono::milliseconds(0))
{
    return {"data: " + QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n\n", delay};
}

// What a request told the workspace, through callbacks that act as the workspace does: a file the
// agents wrote is stored (and selected) in the file store.
class WorkspaceRecorder
{
public:
    explicit WorkspaceRecorder(FilesStore *files) : m_files(files) {}

    ChatCallbacks callbacks(bool withBuildAction = true)
    {
        ChatCallbacks callbacks;
        callbacks.onFileUpdated = [this](QString path, QString content) {
            return fileUpdated(this, std::move(path), std::move(content));
        };
        callbacks.onFilesChanged = [this] { return filesChanged(this); };
        if (withBuildAction)
            callbacks.onBuildAction = [this](ChatBuildAction action) { return buildAction(this, std::move(action)); };
        return callbacks;
    }

    QStringList updatedPaths;
    int filesChangedCalls = 0;
    QList<ChatBuildAction> actions;
    // Runs inside the callback of a file, after it was stored: a test's way into the middle of a request.
    std::function<void(const QString &path)> afterFile;
    // Runs inside the build action, as the build would.
    std::function<void()> duringBuild;

private:
    static QCoro::Task<> fileUpdated(WorkspaceRecorder *self, QString path, QString content)
    {
        self->updatedPaths.append(path);
        if (self->m_files)
            self->m_files->applyRemoteFile(path, content, true);
        if (self->afterFile)
            self->afterFile(path);
        co_return;
    }
    static QCoro::Task<> filesChanged(WorkspaceRecorder *self)
    {
        ++self->filesChangedCalls;
        co_return;
    }
    static QCoro::Task<> buildAction(WorkspaceRecorder *self, ChatBuildAction action)
    {
        self->actions.append(std::move(action));
        if (self->duringBuild)
            self->duringBuild();
        co_return;
    }

    FilesStore *m_files;
};

// The stand-in with the demo account signed in and its Flutter project "p1", whose files (a
// pubspec) are loaded into a file store; a chat store for the project; and what the chat tells
// the workspace, with the phases and statuses it shows on the way.
class ChatRequestTest : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        QDir(projects).removeRecursively();
        const QString demo = QStringLiteral("demo@example.com");
        standIn().state().addProject(demo,
                                     {QStringLiteral("p1"), QStringLiteral("Chat"), QStringLiteral("flutter"), {}});
        standIn().state().workspace(QStringLiteral("p1")).files = {
            {QStringLiteral("pubspec.yaml"), QStringLiteral("name: app\n")}};
        APIClient::shared().setAccessToken(standIn().state().issueSession(demo).accessToken);
        files = std::make_unique<FilesStore>(QStringLiteral("p1"), APIClient::shared());
        awaitTask(files->load());
        chat = std::make_unique<ChatStore>(QStringLiteral("p1"), APIClient::shared());
        recorder = std::make_unique<WorkspaceRecorder>(files.get());
        QObject::connect(chat.get(), &ChatStore::phaseChanged, chat.get(), [this] { phases.append(chat->phase()); });
        QObject::connect(chat.get(), &ChatStore::statusChanged, chat.get(),
                         [this] { statuses.append(chat->status()); });
    }

    void TearDown() override
    {
        chat.reset();
        files.reset();
        QDir(projects).removeRecursively();
        StandInTest::TearDown();
    }

    void script(const QList<standin::StreamEvent> &events, bool breakAfter = false)
    {
        standIn().enqueue(kCompile, standin::ScriptedReply::events(events, breakAfter));
    }
    void scriptFallback(const standin::ScriptedReply &reply) { standIn().enqueue(kCompile, reply); }

    // Sends the prompt from the composer, as the workspace does, and waits for the request's end.
    void send(const QString &prompt, bool withBuildAction = true) { awaitTask(sendTask(prompt, withBuildAction)); }
    QCoro::Task<> sendTask(const QString &prompt, bool withBuildAction = true)
    {
        chat->setDraft(prompt);
        return chat->send(QStringLiteral("flutter"), *files, recorder->callbacks(withBuildAction));
    }

    QStringList activityTexts() const
    {
        QStringList texts;
        for (const ChatActivity &activity : chat->activities())
            texts.append(activity.text);
        return texts;
    }
    // The kind of the last entry with that text; empty without one.
    QString activityKind(const QString &text) const
    {
        for (qsizetype i = chat->activities().size() - 1; i >= 0; --i) {
            if (chat->activities().at(i).text == text)
                return chat->activities().at(i).kind;
        }
        return {};
    }
    QStringList lineTexts() const
    {
        QStringList texts;
        for (const ChatLine &line : chat->lines())
            texts.append(line.text);
        return texts;
    }
    std::optional<QString> heldContent(const QString &path) const
    {
        for (const WorkspaceFileItem &file : files->files()) {
            if (file.path() == path)
                return file.content();
        }
        return std::nullopt;
    }
    bool onDisk(const QString &path) const { return QFile::exists(root + u'/' + path); }
    QByteArray diskContent(const QString &path) const
    {
        QFile file(root + u'/' + path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    std::optional<QString> cloudContent(const QString &path)
    {
        for (const standin::StoredFile &file : standIn().state().workspace(QStringLiteral("p1")).files) {
            if (file.path == path)
                return file.content;
        }
        return std::nullopt;
    }
    // The texts the service's history recorded, in order.
    QStringList recordedTexts()
    {
        QStringList texts;
        for (const QJsonValue &message : standIn().state().workspace(QStringLiteral("p1")).messages)
            texts.append(message.toObject().value(QLatin1StringView("text")).toString());
        return texts;
    }
    // The project opened as the window opens it, its files loaded; its stores replace the test's own.
    std::unique_ptr<Workspace> openWorkspace()
    {
        chat.reset();
        auto workspace = std::make_unique<Workspace>(
            ProjectItem(QStringLiteral("p1"), QStringLiteral("Chat"), QStringLiteral("flutter"), QString()),
            APIClient::shared(), uploads);
        awaitTask(workspace->files().load());
        return workspace;
    }

    // Waits until the client dropped the connection of a request to that path.
    void waitForDisconnect(const QString &path, const std::function<void()> &trigger)
    {
        bool disconnected = false;
        const QObject context;
        QObject::connect(&standIn(), &standin::StandInService::clientDisconnected, &context,
                         [&disconnected, path](const QString &from) { disconnected = disconnected || from == path; });
        trigger();
        EXPECT_TRUE(waitUntil([&disconnected] { return disconnected; }));
    }

    const QString projects = QDir::homePath() + QStringLiteral("/QEL-Projects");
    const QString root = projects + QStringLiteral("/p1");
    std::unique_ptr<FilesStore> files;
    std::unique_ptr<ChatStore> chat;
    std::unique_ptr<WorkspaceRecorder> recorder;
    DetachedUploads uploads{APIClient::shared()};
    QStringList phases;
    QStringList statuses;
};

} // namespace qel::test
