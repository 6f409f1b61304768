#pragma once

#include "EditorTestSupport.h"
#include "common/TextLines.h"
#include "support/ViewTestSupport.h"
#include "workspace/editor/CodeDocument.h"
#include "workspace/editor/CodeEditorView.h"
#include "workspace/editor/EditorText.h"
#include "workspace/editor/FindBar.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace qel::test {

// The lines the editor shows, the pieces of each long line joined.
inline QStringList shownLines(const CodeDocument &document)
{
    QStringList lines;
    for (QTextBlock block = document.textDocument().begin(); block.isValid(); block = block.next()) {
        if (document.continuesLine(block))
            lines.last().append(block.text());
        else
            lines.append(block.text());
    }
    return lines;
}

// The lines of a saved text as the editor shows them: without the byte order marks it starts
// with, a U+FFFD for each character a document cannot hold.
inline QStringList savedLines(QString saved)
{
    while (saved.startsWith(QChar(0xFEFF)))
        saved.remove(0, 1);
    QStringList lines;
    for (const QStringView line : TextLines::split(saved)) {
        QString shown = line.toString();
        std::replace_if(shown.begin(), shown.end(), &EditorText::endsBlock, QChar::ReplacementCharacter);
        lines.append(shown);
    }
    return lines;
}

// The editor with its find bar under it in an active window, driven by keys as a user drives it:
// every key goes where the keyboard is.
class EditorKeysTest : public ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(editor, 1);
        layout->addWidget(bar);
        window->resize(800, 500);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Shows a file as it opens, colours and all, and gives the editor the keyboard.
    void open(const QString &text, const QString &language = QStringLiteral("text"),
              std::chrono::milliseconds bound = kDefaultBound)
    {
        editor->showFile(QStringLiteral("lib/main.dart"), text, language);
        ASSERT_TRUE(waitForColours(editor->codeDocument(), bound));
        editor->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(editor->hasFocus());
    }

    // Until the find bar knows the matches of the editor's current text.
    bool searched(std::chrono::milliseconds bound = kDefaultBound) const
    {
        return waitUntil([this] { return !bar->isSearching(); }, bound);
    }

    CodeDocument &document() const { return editor->codeDocument(); }

    // What the editor last handed on to be saved; the document's text when it handed on nothing.
    QString saved() const { return edited.isEmpty() ? document().text() : edited.last().at(1).toString(); }

    // Whether the editor shows the lines it saves, and saves what its document holds.
    ::testing::AssertionResult showsWhatItSaves() const
    {
        if (saved() != document().text())
            return ::testing::AssertionFailure() << "the last write is not the document's text";
        const QStringList shown = shownLines(document());
        const QStringList lines = savedLines(saved());
        if (shown == lines)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << shown.size() << " lines shown, " << lines.size() << " saved";
    }

    // The caret at a 1-based line and a column of the file.
    void placeCaret(int line, qsizetype column)
    {
        QTextCursor caret(editor->document());
        caret.setPosition(document().positionOf({line, column}));
        editor->setTextCursor(caret);
    }

    void select(const CodeDocument::Place &from, const CodeDocument::Place &to)
    {
        QTextCursor selection(editor->document());
        selection.setPosition(document().positionOf(from));
        selection.setPosition(document().positionOf(to), QTextCursor::KeepAnchor);
        editor->setTextCursor(selection);
    }

    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(key), modifiers);
    }

    // Types the text where the keyboard is, a character (a surrogate pair whole) per key.
    static void type(const QString &text)
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            QTest::sendKeyEvent(QTest::Click, focus, Qt::Key_unknown, text.mid(i, length), Qt::NoModifier);
            i += length - 1;
        }
    }

    static void paste(const QString &text)
    {
        QGuiApplication::clipboard()->setText(text);
        press(Qt::Key_V, Qt::ControlModifier);
    }

    // Replace all through the find bar's keys, then back to the editor.
    void replaceAll(const QString &find, const QString &replacement)
    {
        press(Qt::Key_H, Qt::ControlModifier);
        ASSERT_TRUE(bar->isVisible());
        type(find);
        press(Qt::Key_Tab);
        type(replacement);
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Replace all"));
        ASSERT_TRUE(searched());
        press(Qt::Key_Space);
        ASSERT_TRUE(searched());
        press(Qt::Key_Escape);
        ASSERT_TRUE(editor->hasFocus());
    }

    void undoAll()
    {
        for (int i = 0; i < 100000 && editor->document()->isUndoAvailable(); ++i)
            press(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_FALSE(editor->document()->isUndoAvailable());
    }

    void redoAll()
    {
        for (int i = 0; i < 100000 && editor->document()->isRedoAvailable(); ++i)
            press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_FALSE(editor->document()->isRedoAvailable());
    }

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    CodeEditorView *editor = new CodeEditorView(window.get());
    FindBar *bar = new FindBar(*editor, *window);
    QSignalSpy edited{editor, &CodeEditorView::edited};
};

} // namespace qel::test
