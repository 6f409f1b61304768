#pragma once

#include "WindowTestSupport.h"

#include "workspace/editor/CodeEditorView.h"
#include "workspace/files/FileTreeView.h"
#include "workspace/files/FilesStore.h"
#include "workspace/window/EditorPane.h"
#include "workspace/window/PaneSlot.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace qel::test {

// The whole window of the stand-in's project "p1", driven as a user drives it: files chosen in the
// explorer, typed into the focused editor, saved from the toolbar, reloaded from the explorer.
class EditorRoadTest : public WorkspaceViewTest
{
protected:
    // A new workspace and window for "p1", as reopening the project makes them; waits until the
    // open sequence has run. Its poll loop pauses that long between its turns.
    void reopen(std::chrono::milliseconds pollPause = std::chrono::hours(1))
    {
        view.reset();
        workspace = std::make_unique<Workspace>(project, APIClient::shared(), uploads);
        workspace->orchestrator().setPollIntervals(pollPause, pollPause);
        files().setAutosaveDelay(std::chrono::milliseconds(20));
        showView();
        QApplication::setActiveWindow(view.get());
        ASSERT_TRUE(waitUntil([this] { return workspace->orchestrator().isPolling(); }));
    }

    FilesStore &files() const { return workspace->files(); }

    // The service holds exactly these texts.
    void setCloudTexts(const QHash<QString, QString> &texts)
    {
        QList<standin::StoredFile> stored;
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            stored.append({it.key(), it.value()});
        setCloudFiles(stored);
    }
    EditorPane &pane() const { return *view->editorPane().findChild<EditorPane *>(); }
    CodeEditorView &editor() const { return pane().editor(); }
    FileTreeView &explorer() const { return *view->sidePanel().findChild<FileTreeView *>(); }
    QLabel &notice() const { return *pane().findChild<QLabel *>(QStringLiteral("editorNotice")); }

    // Chooses the file in the explorer and waits until the editor may edit it.
    void selectInExplorer(const QString &path)
    {
        Q_EMIT explorer().fileSelected(path);
        ASSERT_EQ(files().selectedPath(), path);
        ASSERT_TRUE(waitUntil([this] {
            return files().selectedAccess() == FilesStore::SelectedAccess::Editable && !editor().isReadOnly();
        })) << path.toStdString();
    }

    void focusEditor()
    {
        editor().setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(editor().hasFocus());
    }

    void typeAtEnd(const QString &text)
    {
        focusEditor();
        QTest::keyClick(&editor(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(&editor(), text);
    }

    // Waits until the store has nothing unsent and the service holds the expected texts.
    void waitForTheService(const QHash<QString, QString> &expected)
    {
        const bool sent = waitUntil(
            [&] {
                if (files().isDirty())
                    return false;
                return std::all_of(expected.keyValueBegin(), expected.keyValueEnd(),
                                   [this](const auto &file) { return cloudText(file.first) == file.second; });
            },
            serviceBound);
        if (sent)
            return;
        QStringList stale;
        for (auto file = expected.keyValueBegin(); file != expected.keyValueEnd(); ++file) {
            if (const QString held = cloudText(file->first); held != file->second)
                stale.append(QStringLiteral("%1 (%2 of %3 characters)")
                                 .arg(file->first)
                                 .arg(held.size())
                                 .arg(file->second.size()));
        }
        FAIL() << "dirty: " << files().isDirty() << ", status: " << files().status().toStdString()
               << ", the service holds other texts of: " << stale.join(QStringLiteral(", ")).toStdString();
    }

    // The explorer's reload, which rereads the working copy and backs it up; waits for its backup.
    void reloadFromExplorer()
    {
        const int uploadsBefore = count(kUpload);
        explorer().findChild<QToolButton *>(QStringLiteral("reload"))->click();
        ASSERT_TRUE(waitUntil([&] { return count(kUpload) > uploadsBefore && !files().isDirty(); }, serviceBound))
            << files().status().toStdString();
    }

    QString cloudText(const QString &path)
    {
        for (const standin::StoredFile &file : cloudFiles()) {
            if (file.path == path)
                return file.content;
        }
        return QStringLiteral("<missing>");
    }

    // Every file holds exactly its expected text on disk (as UTF-8) and at the service. Single
    // edits reach the disk in their turn on its queue: a moment is given for the last of them.
    void expectWhole(const QHash<QString, QString> &expected, const char *step)
    {
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QByteArray utf8 = it.value().toUtf8();
            waitUntil([&] { return fileContent(root, it.key()) == utf8; }, std::chrono::seconds(5));
            const QByteArray onDisk = fileContent(root, it.key());
            EXPECT_TRUE(onDisk == utf8) << step << ": " << it.key().toStdString() << " holds " << onDisk.size()
                                        << " bytes on disk, not " << utf8.size();
            const QString atService = cloudText(it.key());
            EXPECT_TRUE(atService == it.value())
                << step << ": " << it.key().toStdString() << " holds " << atService.size()
                << " characters at the service, not " << it.value().size();
        }
    }

    // How long a backup may take to reach the stand-in.
    std::chrono::milliseconds serviceBound = kDefaultBound;
};

} // namespace qel::test
