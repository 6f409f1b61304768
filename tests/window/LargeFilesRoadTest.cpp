#include "EditorRoadTest.h"

#include "workspace/files/WorkingCopy.h"

#include <QFuture>
#include <QHash>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <future>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// A text of exactly that many characters of fill, in lines of 80 characters.
QString linesOf(QChar fill, qsizetype characters)
{
    QString text;
    text.reserve(characters);
    while (text.size() < characters)
        text += (text.size() % 80 == 79 || text.size() == characters - 1) ? QChar(u'\n') : fill;
    return text;
}

// Files at, just under and over each bound of what the working copy holds in memory (400,000
// characters or 500,000 bytes), a small one, and one too long for the editor.
const QString kSmall = u"lib/main.dart"_s;
const QString kOverCharacters = u"src/long.ts"_s;
const QString kUnderCharacters = u"src/under.ts"_s;
const QString kOverBytes = u"data/table.csv"_s;
const QString kUnderBytes = u"data/under.csv"_s;
const QString kExactBytes = u"assets/exact.json"_s;
const QString kTwoByteCharacters = u"lib/greek.dart"_s;
const QString kTooLongToEdit = u"logs/huge.log"_s;

QHash<QString, QString> projectTexts()
{
    return {
        {kSmall, u"void main() {}\n"_s},
        {kOverCharacters, linesOf(u'a', 450000)},
        {kUnderCharacters, linesOf(u'u', WorkingCopy::maxHeldCharacters - 1)},
        {kOverBytes, linesOf(u'1', 520013)},
        {kUnderBytes, linesOf(u'2', WorkingCopy::maxHeldBytes - 1)},
        {kExactBytes, linesOf(u'3', WorkingCopy::maxHeldBytes)},
        {kTwoByteCharacters, linesOf(QChar(0x3bb), 300000)},
        {kTooLongToEdit, linesOf(u'h', FilesStore::maxEditorLength + 1)},
    };
}

const QStringList kEditable{kOverCharacters, kUnderCharacters, kOverBytes,
                            kUnderBytes,     kExactBytes,      kTwoByteCharacters};

class LargeFilesRoadTest : public EditorRoadTest
{
protected:
    void SetUp() override
    {
        EditorRoadTest::SetUp();
        // Each backup carries 4 MB, which the stand-in reads between the test's polls of the
        // event loop; the bound leaves room for a busy machine.
        serviceBound = std::chrono::minutes(1);
        setCloudTexts(expected);
    }

    // Types one character at the end of each editable file, then waits for the autosave.
    void typeIntoEach(const QString &typed)
    {
        for (const QString &path : kEditable) {
            selectInExplorer(path);
            ASSERT_EQ(editor().toPlainText().size(), expected.value(path).size()) << path.toStdString();
            typeAtEnd(typed);
            expected[path] += typed;
            EXPECT_EQ(files().selectedContent(), expected.value(path)) << path.toStdString();
        }
        waitForTheService(expected);
    }

    QHash<QString, QString> expected = projectTexts();
};

} // namespace

TEST_F(LargeFilesRoadTest, EveryFileStaysWholeThroughSelectTypeAutosaveReloadAndReopen)
{
    ASSERT_GT(expected.value(kTwoByteCharacters).toUtf8().size(), WorkingCopy::maxHeldBytes);
    ASSERT_EQ(expected.value(kExactBytes).toUtf8().size(), WorkingCopy::maxHeldBytes);

    reopen();
    expectWhole(expected, "first checkout");

    typeIntoEach(u"!"_s);
    expectWhole(expected, "typed and autosaved");

    reloadFromExplorer();
    expectWhole(expected, "reloaded");
    // The file in the editor was read again whole: it still takes typing.
    typeAtEnd(u"?"_s);
    expected[kTwoByteCharacters] += u"?"_s;
    waitForTheService(expected);
    expectWhole(expected, "typed after the reload");

    // Reopened, the large files are read from disk only when they are chosen.
    reopen();
    expectWhole(expected, "reopened");
    typeIntoEach(u"#"_s);
    expectWhole(expected, "typed into the reopened project and autosaved");
    reopen();
    expectWhole(expected, "reopened again");
}

TEST_F(LargeFilesRoadTest, AFileStillBeingReadShowsThatItOpensAndTakesNoTyping)
{
    // The download holds every file; the project reopened from the working copy does not.
    reopen();
    reopen();
    // The file is read off the main thread: until the read returns, the editor says so. The
    // project's disk queue is held meanwhile, or a quick read could end before the editor is seen.
    std::promise<void> release;
    QFuture<void> held =
        files().mirror().onDisk([gate = release.get_future().share()](const WorkingCopy &) { gate.wait(); });
    Q_EMIT explorer().fileSelected(kOverBytes);
    EXPECT_EQ(files().selectedAccess(), FilesStore::SelectedAccess::Opening);
    EXPECT_TRUE(editor().isReadOnly());
    EXPECT_TRUE(notice().isVisible());
    EXPECT_TRUE(notice().text().startsWith(u"Opening"_s)) << notice().text().toStdString();
    EXPECT_TRUE(editor().toPlainText().isEmpty()) << "no text stands for the file until it is read whole";
    typeAtEnd(u"lost"_s);
    release.set_value();
    held.waitForFinished();

    ASSERT_TRUE(waitUntil([this] { return files().selectedAccess() == FilesStore::SelectedAccess::Editable; }));
    EXPECT_FALSE(notice().isVisible());
    EXPECT_EQ(editor().toPlainText(), expected.value(kOverBytes));
    EXPECT_EQ(files().selectedContent(), expected.value(kOverBytes));
    EXPECT_FALSE(files().isDirty());
}

TEST_F(LargeFilesRoadTest, AFileTooLongToEditIsShownReadOnlyAndNothingTypedReachesIt)
{
    for (int opening = 0; opening < 2; ++opening) {
        // First as the download brought it (held), then as the working copy lists it (not held).
        reopen();
        Q_EMIT explorer().fileSelected(kTooLongToEdit);
        ASSERT_TRUE(waitUntil([this] { return files().selectedAccess() == FilesStore::SelectedAccess::TooLarge; }));
        EXPECT_TRUE(editor().isReadOnly());
        EXPECT_TRUE(notice().isVisible());
        EXPECT_TRUE(notice().text().contains(u"too large to edit"_s)) << notice().text().toStdString();
        EXPECT_TRUE(editor().toPlainText().isEmpty()) << "the editor shows the whole text or none";

        typeAtEnd(u"typed"_s);
        QTest::keyClick(&editor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&editor(), Qt::Key_Delete);
        EXPECT_FALSE(files().isDirty());
        awaitTask(workspace->orchestrator().saveSelected());
        expectWhole(expected, "saved with the large file chosen");
    }
}
