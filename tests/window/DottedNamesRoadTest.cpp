// Names with dots inside a segment, as Next.js catch-all routes and ordinary files have them,
// travel every road a project file travels, in the whole window against the stand-in: they are
// read, shown, opened, typed into, saved, uploaded, downloaded, pulled and written, and sent to
// the agents and taken from them, byte for byte, and nothing is set aside on the way.
#include "EditorRoadTest.h"

#include "common/ToolPathsTesting.h"
#include "service/ServicePaths.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/files/FileTreeModel.h"
#include "workspace/files/FileTreeOutline.h"
#include "workspace/orchestration/WorkspaceSheets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <tuple>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::ScriptedReply;
using standin::StreamEvent;

namespace {

const standin::RouteKey kCompile{"POST", QString(ServicePaths::compile)};
const QString kPage = u"export default function Page({ params }) {\n  return <p>{params.slug}</p>;\n}\n"_s;
const QString kRepaired = u"export default function Page() {\n  return null; // repaired\n}\n"_s;
const QString kFromTheAgents = u"export default function Page() {\n  return <h1>Docs · ✓</h1>;\n}\n"_s;
const QString kTyped = u"// typed here\n"_s;

class DottedNamesRoadTest;

struct DottedName {
    const char *name;
    QString path;
};

// Drives one road for the path; returns the text the file holds at its end.
struct FileRoad {
    const char *name;
    QString (*drive)(DottedNamesRoadTest &test, const QString &path);
};

class DottedNamesRoadTest : public EditorRoadTest,
                            public ::testing::WithParamInterface<std::tuple<DottedName, FileRoad>>
{
public:
    // The service holds the project and the file; a first open downloads it.
    QString downloadedFirst(const QString &path)
    {
        setCloudTexts(withFile(path, kPage));
        reopen();
        return kPage;
    }

    // Made on disk while the project was closed (a generator in the terminal, say), read when it
    // reopens, opened from the explorer, typed into and saved.
    QString readFromTheWorkingCopy(const QString &path)
    {
        setCloudTexts(baseProject);
        reopen();
        view.reset();
        workspace.reset();
        putFile(root, path, kPage.toUtf8());
        reopenSavingByHand();
        return typeIntoTheOpenedPageAndSave(path);
    }

    // Made on disk while the project is open; the explorer's reload reads and uploads it.
    QString uploadedAfterAReload(const QString &path)
    {
        setCloudTexts(baseProject);
        reopen();
        putFile(root, path, kPage.toUtf8());
        reloadFromExplorer();
        return kPage;
    }

    QString typedInTheEditorAndSaved(const QString &path)
    {
        setCloudTexts(withFile(path, kPage));
        reopenSavingByHand();
        return typeIntoTheOpenedPageAndSave(path);
    }

    // Named in the new-file sheet, then typed into.
    QString createdFromTheNewFileSheet(const QString &path)
    {
        setCloudTexts(baseProject);
        reopenSavingByHand();
        workspace->state().sheets().openNewFile();
        auto *field = view->sheets().frame(WorkspaceSheet::NewFile)->findChild<QLineEdit *>(u"path"_s);
        QTest::keyClicks(field, path);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(waitUntil([this] { return !workspace->state().sheets().isShown(WorkspaceSheet::NewFile); }));
        EXPECT_EQ(files().selectedPath(), path);
        QApplication::setActiveWindow(view.get());
        selectInExplorer(path);
        typeLinesAtEnd(kPage);
        save();
        return kPage;
    }

    // The service's copy changed (a repair there): the pull brings it over the file on disk.
    QString pulledFromTheService(const QString &path)
    {
        setCloudTexts(withFile(path, kPage));
        reopen();
        setCloudTexts(withFile(path, kRepaired));
        awaitTask(files().pullKeepingEditsAfter(files().editMark()));
        return kRepaired;
    }

    // Sent to the agents in the request's files, and written from their reply.
    QString sentToTheAgentsAndWrittenFromTheirReply(const QString &path)
    {
        setCloudTexts(withFile(path, kPage));
        reopen();
        workspace->deviceStore().setMode(u"analyze"_s);
        standIn().enqueue(kCompile, replyWriting(path, kFromTheAgents));
        workspace->chat().setDraft(u"show the docs title"_s);
        awaitTask(workspace->orchestrator().sendChat(), 3min);
        const QList<standin::RecordedRequest> requests = standIn().requests(kCompile);
        EXPECT_EQ(requests.size(), 1);
        const QJsonObject sent{{u"path"_s, path}, {u"content"_s, kPage}};
        EXPECT_TRUE(!requests.isEmpty() && requests.first().json.value("files"_L1).toArray().contains(sent))
            << "the request carries the file as the project holds it";
        return kFromTheAgents;
    }

protected:
    void SetUp() override
    {
        project = ProjectItem(u"p1"_s, u"Docs"_s, u"nextjs"_s, QString());
        EditorRoadTest::SetUp();
        ToolPaths::Testing::setFakeFolder(fakeToolsFolder());
    }

    void TearDown() override
    {
        EditorRoadTest::TearDown();
        ToolPaths::Testing::reset();
    }

    QHash<QString, QString> withFile(const QString &path, const QString &text) const
    {
        QHash<QString, QString> texts = baseProject;
        texts.insert(path, text);
        return texts;
    }

    // Opens the file, which holds kPage, from the explorer, types a line at its end and saves.
    QString typeIntoTheOpenedPageAndSave(const QString &path)
    {
        selectInExplorer(path);
        EXPECT_EQ(editor().toPlainText(), kPage);
        typeLinesAtEnd(kTyped);
        save();
        return kPage + kTyped;
    }

    // Types the text at the end of the editor, a line end as the Return key.
    void typeLinesAtEnd(const QString &text)
    {
        typeAtEnd(QString());
        const QStringList lines = text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(&editor(), Qt::Key_Return);
            QTest::keyClicks(&editor(), lines.at(i));
        }
    }

    // Opens the project with no autosave in the time a test takes: Save sends the edit.
    void reopenSavingByHand()
    {
        reopen();
        files().setAutosaveDelay(std::chrono::hours(1));
    }

    void save()
    {
        auto *button = view->findChild<QPushButton *>(u"actionSave"_s);
        ASSERT_TRUE(button);
        ASSERT_TRUE(waitUntil([button] { return button->isEnabled(); })) << button->toolTip().toStdString();
        button->click();
    }

    static QJsonObject fileRecord(const QString &path, const QString &content)
    {
        return {{u"path"_s, path}, {u"content"_s, content}};
    }

    static StreamEvent eventOf(const QJsonObject &event)
    {
        return {"data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n", 0ms};
    }

    static ScriptedReply replyWriting(const QString &path, const QString &content)
    {
        const QJsonObject file = fileRecord(path, content);
        return ScriptedReply::events({
            eventOf({{u"type"_s, u"file"_s}, {u"file"_s, file}, {u"index"_s, 0}, {u"total"_s, 1}}),
            eventOf(
                {{u"type"_s, u"done"_s}, {u"explanation"_s, u"Titled the docs."_s}, {u"files"_s, QJsonArray{file}}}),
        });
    }

    bool shownInExplorer(const QString &path) const
    {
        const auto &model = *static_cast<FileTreeModel *>(explorer().outline().model());
        return model.indexOfPath(path).isValid();
    }

    // A Next.js project whose scripts need no repair, so a build leaves it as it is.
    const QHash<QString, QString> baseProject{
        {u"package.json"_s,
         u"{\n    \"name\": \"docs\",\n    \"scripts\": {\n        \"build\": \"npm exec --no -- next build\",\n"
         u"        \"dev\": \"npm exec --no -- next dev\"\n    }\n}\n"_s},
        {u"app/layout.tsx"_s, u"export default function Layout() {}\n"_s}};
};

std::string roadCaseName(const ::testing::TestParamInfo<DottedNamesRoadTest::ParamType> &info)
{
    return testName(std::string(std::get<1>(info.param).name) + '_' + std::get<0>(info.param).name);
}

} // namespace

TEST_P(DottedNamesRoadTest, TheFileArrivesWholeOnDiskInTheStoreTheExplorerAndTheService)
{
    const auto &[name, road] = GetParam();
    const QString expected = road.drive(*this, name.path);
    ASSERT_FALSE(HasFatalFailure());

    waitForTheService({{name.path, expected}});
    expectWhole({{name.path, expected}}, road.name);
    EXPECT_TRUE(files().files().contains(WorkspaceFileItem(name.path, expected)));
    EXPECT_TRUE(waitUntil([&] { return shownInExplorer(name.path); }));
    EXPECT_FALSE(QFileInfo::exists(root + u"/.qel/backup"_s)) << "nothing was set aside";
    for (auto file = baseProject.cbegin(); file != baseProject.cend(); ++file)
        EXPECT_EQ(fileContent(root, file.key()), file.value().toUtf8()) << file.key().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, DottedNamesRoadTest,
    ::testing::Combine(
        ::testing::Values(DottedName{"CatchAll", u"app/[...slug]/page.tsx"_s},
                          DottedName{"OptionalCatchAll", u"app/[[...slug]]/page.tsx"_s},
                          DottedName{"DotsInAName", u"src/a..b.ts"_s}),
        ::testing::Values(
            FileRoad{"FirstDownload",
                     [](DottedNamesRoadTest &t, const QString &path) { return t.downloadedFirst(path); }},
            FileRoad{"ReadFromDisk",
                     [](DottedNamesRoadTest &t, const QString &path) { return t.readFromTheWorkingCopy(path); }},
            FileRoad{"Upload",
                     [](DottedNamesRoadTest &t, const QString &path) { return t.uploadedAfterAReload(path); }},
            FileRoad{"Editor",
                     [](DottedNamesRoadTest &t, const QString &path) { return t.typedInTheEditorAndSaved(path); }},
            FileRoad{"NewFileSheet",
                     [](DottedNamesRoadTest &t, const QString &path) { return t.createdFromTheNewFileSheet(path); }},
            FileRoad{"Pull", [](DottedNamesRoadTest &t, const QString &path) { return t.pulledFromTheService(path); }},
            FileRoad{"Agents", [](DottedNamesRoadTest &t,
                                  const QString &path) { return t.sentToTheAgentsAndWrittenFromTheirReply(path); }})),
    roadCaseName);
