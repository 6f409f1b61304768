#pragma once

#include "common/RequestGuard.h"
#include "workspace/editor/FindMatches.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace qel {

class CodeEditorView;

// The find bar under the code editor: a search field with the match count, previous and next,
// and on request a replace field with Replace and Replace all. Letter case is ignored. The
// matches are found on another thread from a copy of the text, so a large file never stalls
// typing; only the matches in view are highlighted. A replacement is one undoable edit of the
// editor's document, which reports it like typing; a read-only editor is never changed.
//
// Hidden until opened. Ctrl+F, Ctrl+H, F3 and Shift+F3 work anywhere in the parent, which holds
// the editor and the bar; Return and Shift+Return step through the matches from the search
// field, Return replaces from the replace field, and Escape closes the bar.
class FindBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FindBar)

public:
    FindBar(CodeEditorView &editor, QWidget &parent);
    ~FindBar() override;

    void openFind();
    // Opens with the replace field, unless the editor is read-only.
    void openReplace();
    void findNext();
    void findPrevious();
    // Replaces the selected match and selects the next one; selects the next one when no match
    // is selected.
    void replace();
    void replaceAll();
    // Hides the bar and its highlights and gives the keyboard back to the editor.
    void dismiss();

    // The matches of the search field's text, once they are known for the editor's current text.
    const FindMatches &matches() const { return m_matches; }
    bool isSearching() const { return !m_fresh; }
    QString countText() const;

Q_SIGNALS:
    // The matches of the current text are known.
    void searched();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Action { Next, Previous, Replace, ReplaceAll };

    QWidget *makeReplaceRow();
    void installKeys(QWidget &scope);
    void open(bool withReplace);
    void step(Action action);
    void textChanged();
    void startSearch();
    QCoro::Task<> search(QString text, std::vector<qsizetype> pieceEnds, QString needle);
    void run(Action action);
    void perform(Action action);
    void select(qsizetype index);
    void replaceSelected();
    void replaceEvery();
    void finishEdit();
    // The match the editor's selection spans; -1 when it spans none.
    qsizetype currentIndex() const;
    void showState();
    void scheduleHighlights();
    void showHighlights();

    CodeEditorView &m_editor;
    QLineEdit *m_field;
    QLabel *m_count;
    QToolButton *m_previous;
    QToolButton *m_next;
    QToolButton *m_close;
    QLineEdit *m_replaceField = nullptr;
    QPushButton *m_replace = nullptr;
    QPushButton *m_replaceAll = nullptr;
    QWidget *m_replaceRow;

    // The editor's text as last read, while the bar is open and the text has not changed since.
    QString m_text;
    // The ends of pieces of long lines in m_text.
    std::vector<qsizetype> m_pieceEnds;
    bool m_textRead = false;
    FindMatches m_matches;
    // m_matches belong to the field's text and the editor's current text.
    bool m_fresh = true;
    bool m_searching = false;
    RequestGeneration m_searchGeneration;
    // What the user asked for while the matches were being sought.
    std::optional<Action> m_pending;
    QTimer m_researchDelay;
    QTimer m_highlightDelay;
};

} // namespace qel
