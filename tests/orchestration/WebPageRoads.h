#pragma once

// A Next.js project run as a user meets it, with the fake npm whose `next dev` really serves the
// page (from app/page.tsx as the disk holds it at each request), and the ways its page changes
// under the live server.
#include "WorkspaceRoadsFixture.h"

#include "files/FilesTestSupport.h"
#include "workspace/editor/TerminalStore.h"
#include "workspace/orchestration/BuildOutput.h"
#include "workspace/orchestration/DevPageCheck.h"
#include "workspace/orchestration/WebRunnersTesting.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace qel::test {

inline const QString kWebPackage =
    u"{\"name\": \"shop\", \"scripts\": {\"dev\": \"next dev\", \"build\": \"next build\"}}"_s;
inline const QString kPagePath = u"app/page.tsx"_s;
// A page that does not compile: the fake server answers 500 with next's error for it.
inline const QString kBrokenPage =
    u"const broken = ;\nexport default function Home() {\n  return <main>shop</main>;\n}\n"_s;
inline const QString kMendedPage = u"export default function Home() {\n  return <main>shop</main>;\n}\n"_s;

// Who changes a file of the project under the live server.
enum class ChangeBy {
    AppEditor,    // the app's editor, then Save
    Terminal,     // a command in the app's terminal
    OtherProgram, // another editor, which the app hears nothing of
};

class WebPageRoad : public WorkspaceRoadsTest
{
protected:
    void SetUp() override
    {
        WorkspaceRoadsTest::SetUp();
        setEnv("QEL_FAKE_TOOL_LOG", toolLog().toUtf8());
        setEnv("QEL_FAKE_NPM_SERVER_PID", serverPidFile().toUtf8());
    }

    void TearDown() override
    {
        standIn().releaseHeld();
        workspace.reset();
        if (running)
            awaitTask(std::move(*running), 30s);
        WebRunnersTesting::reset();
        WorkspaceRoadsTest::TearDown();
    }

    // Opens the project in the development mode and presses Run, without waiting for it.
    void pressRun(const QString &page)
    {
        setCloudFiles({{u"package.json"_s, kWebPackage}, {kPagePath, page}});
        open(std::nullopt, u"run"_s);
        if (HasFatalFailure())
            return;
        running = orchestrator().runBuild();
    }

    // Presses Run and waits until it and all that followed it have ended.
    void runToTheEnd(const QString &page)
    {
        pressRun(page);
        if (HasFatalFailure())
            return;
        awaitTask(std::move(*running), 120s);
        running.reset();
        ASSERT_TRUE(waitUntil([this] { return settled(); }, 60s));
    }

    // A Run that passed on the mended page, the fake server answering pages as pageMode says
    // (compile when empty); then another program writes the page's text.
    void passThenBreak(const QString &pageMode, const QString &page)
    {
        if (!pageMode.isEmpty())
            setEnv("QEL_FAKE_NPM_PAGE", pageMode.toUtf8());
        runToTheEnd(kMendedPage);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitUntil([this] { return toolbar().deployEnabled; }));
        writePage(ChangeBy::OtherProgram, page);
    }

    // The Run pressed last, when one was, to its end.
    void awaitRun()
    {
        if (running)
            awaitTask(std::move(*running), 30s);
        running.reset();
    }

    // A file's new text, as the writer puts it there; returns once the app has taken in what that
    // writer tells it (a save, a terminal command's end), nothing for another program.
    void writeFile(ChangeBy writer, const QString &path, const QString &text)
    {
        switch (writer) {
        case ChangeBy::AppEditor:
            workspace->files().setSelectedPath(path);
            state().setEditorText(text);
            awaitTask(orchestrator().saveSelected());
            ASSERT_EQ(fileContent(root(), path), text.toUtf8());
            break;
        case ChangeBy::Terminal: {
            const QString typed = m_scratch.filePath(u"typed"_s);
            ASSERT_TRUE(putFileAt(typed, text.toUtf8()));
            TerminalStore &terminal = workspace->terminal();
            terminal.run(u"cat '"_s + typed + u"' > '"_s + root() + u'/' + path + u'\'');
            ASSERT_TRUE(waitUntil([&terminal] { return !terminal.isBusy(); }, 30s));
            // The command's end reads the disk back.
            ASSERT_TRUE(waitUntil([this, &path, &text] { return inMemory(path) == text; }, 30s))
                << terminal.lines().join(u'\n').toStdString();
            break;
        }
        case ChangeBy::OtherProgram:
            ASSERT_TRUE(putFileAt(root() + u'/' + path, text.toUtf8()));
            break;
        }
    }
    void writePage(ChangeBy writer, const QString &text) { writeFile(writer, kPagePath, text); }

    // Asks the live server for its page at that target ("/", "/?utm=1"), as a preview's reload
    // does, following its redirects; returns the status it answered once the app has read the
    // server's line for the request that answered last (at answeredAt, the target when empty).
    int loadPage(const QString &target = u"/"_s, const QString &answeredAt = {})
    {
        const std::optional<QString> preview = LiveRunSession::shared().previewURL();
        EXPECT_TRUE(preview.has_value());
        if (!preview)
            return 0;
        const QString last = answeredAt.isEmpty() ? target : answeredAt;
        const qsizetype before = requestLinesSeen(last);
        QNetworkAccessManager browser;
        const std::unique_ptr<QNetworkReply> reload(
            browser.get(QNetworkRequest(DevPageCheck::pageOf(*preview).resolved(QUrl(target)))));
        EXPECT_TRUE(waitUntil([&reload] { return reload->isFinished(); }, 30s));
        EXPECT_TRUE(waitUntil([this, before, &last] { return requestLinesSeen(last) > before; }, 30s))
            << "the server's line for the request never reached the app";
        return reload->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    // What the Output's header says of the run.
    QString header() const { return BuildOutput::choose(workspace->buildSession(), workspace->devices()).status; }

    QString root() const { return workspace->files().localRoot(); }
    // The file's text in memory; none when memory holds no such file.
    std::optional<QString> inMemory(const QString &path) const
    {
        for (const WorkspaceFileItem &file : workspace->files().files()) {
            if (file.path() == path)
                return file.content();
        }
        return std::nullopt;
    }
    QString toolLog() const { return m_scratch.filePath(u"tool-calls"_s); }
    QString serverPidFile() const { return m_scratch.filePath(u"server-pid"_s); }
    QString said() const
    {
        QStringList texts;
        for (const ChatLine &line : chat().lines())
            texts.append(line.text);
        return texts.join(u"\n---\n"_s);
    }

    std::optional<QCoro::Task<>> running;

private:
    static bool putFileAt(const QString &path, const QByteArray &bytes)
    {
        QSaveFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    }

    // The server's request lines for the target the device log holds.
    qsizetype requestLinesSeen(const QString &target) const
    {
        const QStringList logs = devices().jobLogs();
        const QString asked = u"GET "_s + target + u' ';
        return std::count_if(logs.cbegin(), logs.cend(),
                             [&asked](const QString &line) { return line.trimmed().startsWith(asked); });
    }
};

} // namespace qel::test
