#pragma once

#include "workspace/editor/EditorText.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <vector>

class QTextBlock;
class QTextCharFormat;
class QTextCursor;
class QTextDocument;

namespace qel {

class CodeHighlighter;

// The file the code editor shows: its path, language and error lines, its text as a
// QTextDocument for the view, and the file's own characters behind it (EditorText). Every change
// the user makes is reported with the file's whole text and the path it belongs to. Colours
// follow a pause in typing: the highlighter runs over a copy of the text off the main thread, and
// its result is laid over the document only while the text is still the one it read.
//
// Every change is reported at once, so a text shown afterwards for the same file is newer than
// anything typed: it replaces the shown one, and nothing older is ever written back.
//
// A long line is shown in pieces (EditorText), one block each. A character that stands for
// another text in the file (a piece's end for none, a line end for a form other than the file's
// common one, a U+FFFD for a character a document cannot hold) carries that text in its character
// format, which undo and redo restore with it: whatever the document gets back, and however
// widely a change is reported, the file is written with each line's own line end. Text the view
// inserts (typed, pasted, replaced) goes through insertText(), which marks it so, and takes
// typingFormat() otherwise, so no character typed inherits a mark.
class CodeDocument final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodeDocument)

public:
    explicit CodeDocument(QObject *parent = nullptr);
    ~CodeDocument() override;

    // The document a view shows; give it a layout before showing it.
    QTextDocument &textDocument() const { return *m_document; }
    const QString &path() const { return m_path; }
    const QString &language() const { return m_language; }
    const QSet<int> &errorLines() const;
    // The file's text: the user's edits, every other character as the file holds it.
    const QString &text() const { return m_text.fileText(); }
    // Whether new colours are waiting for a pause, being worked out or being laid over the text.
    bool isRecolouring() const;

    // The 1-based line of the file a block of the document shows (part of).
    int lineOf(const QTextBlock &block) const;
    // Whether the block goes on with the line of the block before it: a piece of a long line.
    bool continuesLine(const QTextBlock &block) const;
    // The document's positions of the ends of pieces, ascending.
    const std::vector<qsizetype> &pieceEnds() const { return m_text.softBreaks(); }
    // Whether the document's stretch [from, to) holds the end of a piece.
    bool hasPieceEnds(qsizetype from, qsizetype to) const;
    // The text the document's stretch [from, to) stands for, the ends of pieces left out.
    QString plainText(qsizetype from, qsizetype to) const;

    // A place in the file: its 1-based line and the column in units from the line's start.
    struct Place {
        int line = 1;
        qsizetype column = 0;
    };
    Place placeOf(int position) const;
    // The document's position of a place: on the last line when the file has fewer, at the end of
    // the line when it is shorter.
    int positionOf(const Place &place) const;

    // Inserts text typed or pasted at the cursor, replacing its selection: long lines in pieces,
    // every line end a line end of the file in the form of those around it, every character as
    // it is.
    void insertText(QTextCursor &cursor, const QString &text);
    // The format text inserted at the cursor takes: the one before it, without its mark.
    static QTextCharFormat typingFormat(const QTextCursor &cursor);

    // Shows a file. Another path always replaces the text, so text typed into one file is never
    // written into another; the same path replaces it when the text differs from the one shown.
    void showFile(const QString &path, const QString &text, const QString &language = QStringLiteral("text"));
    void setLanguage(const QString &language);
    // 1-based line numbers (TextLines) to mark as erroneous.
    void setErrorLines(const QSet<int> &lines);
    // The editor lost focus: recolours without waiting for a pause.
    void endEditing();

    // How long colours wait after the last change (0.12 s).
    void setRecolourDelay(std::chrono::milliseconds delay) { m_recolourDelay.setInterval(delay); }

Q_SIGNALS:
    // The user changed the file at path; text is its whole new content.
    void edited(const QString &path, const QString &text);
    // The shown text was replaced from outside (another file, or a new text of this one).
    void textReplaced();
    // The colours of the current text are laid over every block.
    void recoloured();

private:
    void onContentsChange(int position, int removed, int added);
    // Brings EditorText in step with the document after a change the notice could not describe.
    void resynchronise();
    // Carries what changed between the shown text from position on (before) and the document's
    // (now), trimmed to the units that differ.
    void carryDifference(qsizetype position, QStringView before, const QString &now);
    void carryEdit(qsizetype position, qsizetype removed, const QString &inserted,
                   const std::vector<EditorText::Original> &originals);
    // What the document's character at position, c, stands for in the file as its format says:
    // nothing for the end of a piece, where no mark says otherwise the common line end for a
    // paragraph separator, else the character itself.
    QString fileTextAt(qsizetype position, QChar c) const;
    void markOriginals();
    void reportChange();
    void replaceText(const QString &text);
    void scheduleRecolour();
    void recolourNow();
    QCoro::Task<> recolour();

    QTextDocument *const m_document;
    CodeHighlighter *m_highlighter = nullptr;
    QString m_path;
    QString m_language = QStringLiteral("text");
    EditorText m_text;
    // The text the file store holds for m_path, as far as this document knows: what it was shown
    // or last reported. A change that leaves the text equal to it is no edit.
    QString m_storedText;
    bool m_replacing = false;
    // Counts changes of the text or the language; colours apply only to the revision they read.
    quint64 m_revision = 0;
    QTimer m_recolourDelay;
    bool m_recolourRunning = false;
    bool m_recolourAgain = false;
    // New runs are being laid over the blocks.
    bool m_coloursPending = false;
};

} // namespace qel
