#include "EditorRoadTest.h"

#include "workspace/editor/CodeDocument.h"
#include "workspace/editor/LineNumberGutterView.h"
#include "workspace/files/WorkingCopy.h"

#include <QHash>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// One line of exactly that many characters, as a minified bundle has them.
QString oneLine(qsizetype characters)
{
    const QString statement = u"function f(a,b){return a.map(x=>x*2).filter(Boolean)};var s=\"v\";"_s;
    return statement.repeated(characters / statement.size() + 1).left(characters);
}

// A bundle over what the working copy holds in memory, so it is read from disk when chosen; one
// line that typing leaves within what the editor takes; and one a character longer than that.
const QString kBundle = u"dist/bundle.js"_s;
const QString kLongest = u"data/longest.json"_s;
const QString kTooLong = u"data/too-long.json"_s;

class LongLinesRoadTest : public EditorRoadTest
{
protected:
    void SetUp() override
    {
        EditorRoadTest::SetUp();
        setCloudTexts(expected);
    }

    // Types at the start of the line's middle piece and at the end.
    void typeIntoTheMiddleAndAtTheEnd(const QString &path)
    {
        selectInExplorer(path);
        CodeDocument &document = editor().codeDocument();
        ASSERT_EQ(document.text(), expected.value(path));
        ASSERT_FALSE(document.pieceEnds().empty());
        const qsizetype middle = document.pieceEnds().at(document.pieceEnds().size() / 2);
        focusEditor();
        QTextCursor caret(editor().document());
        caret.setPosition(int(middle) + 1);
        editor().setTextCursor(caret);
        QTest::keyClicks(&editor(), u"[mid]"_s);
        expected[path].insert(middle - qsizetype(document.pieceEnds().size() / 2), u"[mid]"_s);
        typeAtEnd(u";"_s);
        expected[path] += u";"_s;
        EXPECT_TRUE(files().selectedContent() == expected.value(path)) << path.toStdString();
    }

    QHash<QString, QString> expected{
        {kBundle, oneLine(WorkingCopy::maxHeldCharacters + 200000)},
        {kLongest, oneLine(FilesStore::maxEditorLength - 100)},
        {kTooLong, oneLine(FilesStore::maxEditorLength + 1)},
    };
};

} // namespace

TEST_F(LongLinesRoadTest, TypingIntoOneLineFilesReachesTheDiskAndTheServiceWhole)
{
    reopen();
    typeIntoTheMiddleAndAtTheEnd(kBundle);
    typeIntoTheMiddleAndAtTheEnd(kLongest);
    waitForTheService(expected);
    expectWhole(expected, "typed and autosaved");

    // The one line is numbered once, whatever number of pieces and wrapped fragments it shows.
    QTest::keyClick(&editor(), Qt::Key_Home, Qt::ControlModifier);
    QList<int> numbers;
    for (const LineNumberGutterView::Entry &entry : editor().gutter().entries())
        numbers.append(entry.number);
    EXPECT_EQ(numbers, QList<int>{1});

    reopen();
    selectInExplorer(kBundle);
    EXPECT_TRUE(editor().codeDocument().text() == expected.value(kBundle)) << "read again whole from disk";
}

TEST_F(LongLinesRoadTest, ALineLongerThanTheEditorTakesIsShownReadOnlyWithWhy)
{
    reopen();
    Q_EMIT explorer().fileSelected(kTooLong);
    ASSERT_TRUE(waitUntil([this] { return files().selectedAccess() == FilesStore::SelectedAccess::TooLarge; }));
    EXPECT_TRUE(editor().isReadOnly());
    EXPECT_TRUE(notice().isVisible());
    EXPECT_TRUE(notice().text().startsWith(u"Read-only: this file is too large to edit here"_s))
        << notice().text().toStdString();
    EXPECT_TRUE(editor().toPlainText().isEmpty()) << "the editor shows the whole text or none";
    typeAtEnd(u"typed"_s);
    EXPECT_FALSE(files().isDirty());
    awaitTask(workspace->orchestrator().saveSelected());
    expectWhole(expected, "saved with the file too long to edit chosen");
}
