#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace qel {

class CodeEditorView;
class ElidedLabel;
class EmptyStateView;
class IssuesStrip;
class Workspace;

// The upper part of the editor column: a header naming the selected file and its language, with
// Scan, Fix with AI, maximise and minimise, over the code editor and the issues strip. Without a
// file it invites the user to create one; until the project's files are loaded it tells how
// loading goes and offers Retry after a failed first download. A file the editor cannot have
// (still being read, too large, not text) is shown read-only with one line saying why. Edits go to
// the file store and rescan the issues; keys and focus tell the store when the user is typing.
class EditorPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditorPane)

public:
    explicit EditorPane(Workspace &workspace, QWidget *parent = nullptr);

    CodeEditorView &editor() const { return *m_editor; }
    IssuesStrip &issuesStrip() const { return *m_strip; }

protected:
    // The editor's focus and keys tell the file store whether the user is typing.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeLoadingPage();
    void showBody();
    void showHeader();
    void showEditorFile();
    void showAccess();
    void showErrorLines();
    void edited(const QString &path, const QString &text);

    Workspace &m_workspace;
    ElidedLabel *m_path = nullptr;
    QLabel *m_language = nullptr;
    QLabel *m_dirty = nullptr;
    QPushButton *m_scan = nullptr;
    QPushButton *m_fix = nullptr;
    QToolButton *m_maximise = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_loading = nullptr;
    QLabel *m_filesStatus = nullptr;
    QPushButton *m_retry = nullptr;
    EmptyStateView *m_empty = nullptr;
    QWidget *m_editorPage = nullptr;
    QLabel *m_notice = nullptr;
    CodeEditorView *m_editor = nullptr;
    IssuesStrip *m_strip = nullptr;
};

} // namespace qel
