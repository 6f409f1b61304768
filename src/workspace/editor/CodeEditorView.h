#pragma once

#include "workspace/editor/CodeDocument.h"

#include <QList>
#include <QPlainTextEdit>
#include <QSet>
#include <QString>
#include <QTimer>

namespace qel {

class LineNumberGutterView;

// The code editor: one project file at a time, coloured after each pause in typing, with a
// line-number gutter in a margin on its left and error lines underlined and tinted. The pane
// that hosts it hands in the selected file (showFile) and the lines of its diagnostics
// (setErrorLines), and stores what edited() reports: the whole text of the file it names. Tab is
// typed into the code; Control+Tab moves on to the next control, which its description says.
class CodeEditorView final : public QPlainTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodeEditorView)

public:
    static constexpr int gutterWidth = 52;

    // One visible line fragment (a wrapped line has several, a long one has some in each of its
    // pieces): its line number from 1, its top and height in the viewport, and whether the line
    // starts with it.
    struct LineFragment {
        int line = 0;
        qreal top = 0;
        qreal height = 0;
        bool startsLine = true;

        friend bool operator==(const LineFragment &, const LineFragment &) = default;
    };

    explicit CodeEditorView(QWidget *parent = nullptr);
    ~CodeEditorView() override;

    CodeDocument &codeDocument() const { return *m_document; }
    LineNumberGutterView &gutter() const { return *m_gutter; }

    // Shows a file. A new text of the same file keeps the caret on its line and column of the file
    // (the last line when the line is gone) and the view where it was; another file opens at its
    // start. See
    // CodeDocument::showFile for when a text replaces the one shown.
    void showFile(const QString &path, const QString &text, const QString &language = QStringLiteral("text"));
    // 1-based line numbers of the diagnostics that concern the shown file.
    void setErrorLines(const QSet<int> &lines);

    // The fragments of the visible lines, top to bottom, at most maxSteps of them.
    QList<LineFragment> visibleFragments(int maxSteps) const;

Q_SIGNALS:
    // The user changed the file at path; text is its whole new content, its own line ends kept.
    void edited(const QString &path, const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Keys that step by characters or words, where the caret's line is shown in pieces, step
    // over the ends of pieces as on the line itself. False when the view's own handling is right.
    bool stepAcrossPieces(const QKeyEvent &event);
    void placeGutter();
    // Text typed where a marked character (the end of a piece, a line end of another form than
    // the file's common one, a stand-in) would lend it its format takes that format unmarked.
    void keepTypingUnmarked();
    void restoreCaret();
    void restartCaretBlink();
    void updateCaret();

    CodeDocument *const m_document;
    LineNumberGutterView *const m_gutter;
    // Where the caret and the view were before the text was replaced.
    struct CaretPlace {
        CodeDocument::Place place;
        int scroll = 0;
    };
    CaretPlace m_caretBeforeReplace;
    // The caret is painted here in its own colour; the text system's would be inverted.
    QTimer m_caretBlink;
    bool m_caretShown = true;
    QRect m_caretArea;
};

} // namespace qel
