#pragma once

#include "WorkspaceServiceTest.h"
#include "service/APIClient.h"

#include "workspace/files/FilesStore.h"
#include "workspace/files/WorkingCopy.h"

#include <QJsonDocument>

#include <QCoro/QCoroFuture>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace qel::test {

// A store of the project "p1", opened as an empty project made on this computer, whose autosave
// runs at once, with what its edits leave behind.
class FilesStoreEditing : public WorkspaceServiceTest
{
protected:
    void SetUp() override
    {
        WorkspaceServiceTest::SetUp();
        openEmptyProject(store);
        // The tests read what their own steps leave in the status.
        store.setStatus(QString());
        // Timing is the point of one test only; the others need the autosave at once or never.
        store.setAutosaveDelay(std::chrono::milliseconds(0));
        recordStatuses();
    }

    void failUploads() { standIn().setOverride(kUpload, standin::ScriptedReply::raw(500, R"({"error":"boom"})")); }

    // Waits for every disk job queued so far (they run in order), so what they did can be checked.
    void drainDisk() { awaitTask(diskQueueDone(store.mirror())); }

    static QCoro::Task<> diskQueueDone(const LocalProjectMirror &mirror)
    {
        // Not waitForFinished(): it may run a job that has not started on this thread, out of turn.
        auto last = mirror.onDisk(&FilesStoreEditing::nothing);
        co_await last;
    }
    static bool nothing(const WorkingCopy &) { return true; }

    // Memory as the loads leave it: the files, their tree and a selection, nothing dirty.
    void hold(const QList<WorkspaceFileItem> &files, const QString &selected = {})
    {
        store.setFiles(files);
        store.rebuildTree();
        store.setSelectedPath(selected);
    }

    // The text the service holds for a path.
    std::optional<QString> cloudText(const QString &path)
    {
        for (const standin::StoredFile &file : cloudFiles()) {
            if (file.path == path)
                return file.content;
        }
        return std::nullopt;
    }

    QString recordedOrigin() const
    {
        const QJsonDocument record = QJsonDocument::fromJson(fileContent(root, QStringLiteral(".qel/checkout.json")));
        return record.object().value(QLatin1StringView("origin")).toString();
    }

    // Every status line the store and its mirror show from now on.
    void recordStatuses()
    {
        QObject::connect(&store, &FilesStore::statusChanged, &store, [this] { statuses.append(store.status()); });
        QObject::connect(&store.mirror(), &LocalProjectMirror::statusChanged, &store,
                         [this] { statuses.append(store.mirror().status()); });
    }

    // Nothing but the checkout record below the working copy.
    bool onlyTheRecordOnDisk() const
    {
        return QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
               == QStringList{QStringLiteral(".qel")};
    }

    bool saveEnabled() const { return store.isDirty() && !store.selectedPath().isEmpty(); }

    FilesStore store{QStringLiteral("p1"), APIClient::shared()};
    QStringList statuses;
};

} // namespace qel::test
