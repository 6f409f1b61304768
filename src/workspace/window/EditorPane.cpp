/*
 * Builds the editor column as a header over a stack of three pages and keeps it current through
 * parameterless show methods, which read the stores afresh instead of taking values from signals.
 * The constructor creates the widgets, wires store signals to those methods, then runs them for
 * the first time; they use the widgets without null checks, so that order must stay. Edits travel
 * the other way: the code editor reports a path and a text, and the pane passes them to the
 * workspace state, the file store and the issue rescan. An event filter on the editor feeds the
 * store's typing watch.
 */
#include "workspace/window/EditorPane.h"

#include "common/PlainText.h"
#include "widgets/DisabledReason.h"
#include "widgets/ElidedLabel.h"
#include "widgets/EmptyStateView.h"
#include "widgets/MiniButton.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolButton.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/editor/CodeEditorView.h"
#include "workspace/editor/FindBar.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/RepairRules.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/repair/EditorDiagnostics.h"
#include "workspace/window/IssuesStrip.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace qel {

EditorPane::EditorPane(Workspace &workspace, QWidget *parent) : QWidget(parent), m_workspace(workspace)
{
    // The code editor and the strip are made without a parent; adding them to the layout of
    // m_editorPage below makes them that page's children, so the page deletes them.
    setObjectName(u"editor"_s);
    m_editor = new CodeEditorView;
    m_editor->setObjectName(u"codeEditor"_s);
    m_editor->setAccessibleName(u"Code editor"_s);
    m_strip = new IssuesStrip(workspace);
    m_editorPage = new QWidget;
    m_notice = ThemedLabel::make(QString(), QELTheme::font(11), QELTheme::warning(), m_editorPage);
    m_notice->setObjectName(u"editorNotice"_s);
    m_notice->setContentsMargins(12, 6, 12, 6);
    QELTheme::fillBackground(*m_notice, QELTheme::bgElevated());
    auto *editorColumn = new QVBoxLayout(m_editorPage);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    editorColumn->setSpacing(0);
    editorColumn->addWidget(m_notice);
    // The stretch factor gives the editor the height left over by the notice, the find bar and the
    // strip, so the text area shrinks when one of them appears.
    editorColumn->addWidget(m_editor, 1);
    editorColumn->addWidget(new FindBar(*m_editor, *m_editorPage));
    editorColumn->addWidget(m_strip);

    WorkspaceSheets &sheets = workspace.state().sheets();
    // The action holds the sheets by reference, so the workspace state must outlive this view.
    m_empty =
        new EmptyStateView({.icon = u"curlybraces"_s,
                            .title = u"Code editor"_s,
                            .message = u"Select a file from the folder tree, create one, or generate with chat."_s,
                            .actionTitle = u"New file"_s,
                            .action = [&sheets] { sheets.setShown(WorkspaceSheet::NewFile, true); }});
    m_empty->setObjectName(u"noFile"_s);

    m_body = new QStackedWidget(this);
    // This call also sets m_filesStatus and m_retry, which the slots and the first update further
    // down use. Pages are chosen by widget, not by index, so the order in which they are added
    // here can change freely.
    m_body->addWidget(makeLoadingPage());
    m_body->addWidget(m_empty);
    m_body->addWidget(m_editorPage);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // makeHeader sets the label and button members that showHeader writes to, so it must run
    // before the first showHeader call.
    column->addWidget(makeHeader());
    column->addWidget(m_body, 1);

    FilesStore &files = workspace.files();
    WorkspaceState &state = workspace.state();
    connect(m_editor, &CodeEditorView::edited, this, &EditorPane::edited);
    // The filter sees only focus changes from now on, so the focus the editor already has is
    // reported once by hand on the next line.
    m_editor->installEventFilter(this);
    files.typing().setFocused(m_editor->hasFocus());
    // The choice of page depends on both the selection and the completeness of the files. One loop
    // can hold the two member pointers only while both signals have the same signature.
    for (const auto changed : {&FilesStore::selectedPathChanged, &FilesStore::completenessChanged})
        connect(&files, changed, this, &EditorPane::showBody);
    // Qt runs slots in the order they were connected, so on a new selection the page switches
    // first, then the editor gets its file, then the header is redrawn.
    connect(&files, &FilesStore::selectedPathChanged, this, &EditorPane::showEditorFile);
    // showAccess ends in showEditorFile, because a change of access also decides whether the text
    // may be shown.
    connect(&files, &FilesStore::selectedAccessChanged, this, &EditorPane::showAccess);
    connect(&files, &FilesStore::selectedPathChanged, this, &EditorPane::showHeader);
    connect(&files, &FilesStore::dirtyChanged, this, &EditorPane::showHeader);
    connect(&files, &FilesStore::statusChanged, this, [this] { m_filesStatus->setText(m_workspace.files().status()); });
    connect(&files, &FilesStore::completenessChanged, this,
            [this] { m_retry->setVisible(m_workspace.files().needsRetry()); });
    // The error lines are worked out from the file contents as well as from the issues, so a
    // change of the files alone must refresh them too.
    connect(&files, &FilesStore::filesChanged, this, &EditorPane::showErrorLines);
    connect(&state, &WorkspaceState::editorTextChanged, this, &EditorPane::showEditorFile);
    // The issue list feeds three places: the header's fix button, the visibility of the strip and
    // the lines marked in the editor.
    connect(&state, &WorkspaceState::editorIssuesChanged, this, &EditorPane::showHeader);
    connect(&state, &WorkspaceState::editorIssuesChanged, this, &EditorPane::showBody);
    connect(&state, &WorkspaceState::editorIssuesChanged, this, &EditorPane::showErrorLines);
    connect(&state, &WorkspaceState::issuesScanningChanged, this, &EditorPane::showHeader);
    // The header's maximise button mirrors the layout's focus, so it follows the layout's signal
    // instead of its own click.
    connect(&state.layout(), &WorkspaceLayout::panesChanged, this, &EditorPane::showHeader);
    // showHeader asks RepairRules about the whole workspace, so changes in the chat, a chat build
    // or the project's presence redraw the header even when the file stays the same.
    connect(&workspace.chat(), &ChatStore::busyChanged, this, &EditorPane::showHeader);
    connect(&state, &WorkspaceState::chatBuildRunningChanged, this, &EditorPane::showHeader);
    connect(&workspace.presence(), &ProjectPresence::missingChanged, this, &EditorPane::showHeader);

    // Signals report later changes only, so the present state is shown once here. showAccess
    // covers showEditorFile and showErrorLines, which is why neither is called by name.
    m_filesStatus->setText(files.status());
    m_retry->setVisible(files.needsRetry());
    showAccess();
    showBody();
    showHeader();
}

// Creates the header's widgets and wires its buttons, but leaves the path, the language text and
// the visibility of the file-dependent parts to showHeader. The returned widget is a child of the
// pane.
QWidget *EditorPane::makeHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(u"editorHeader"_s);
    QELTheme::fillBackground(*header, QELTheme::bgElevated());

    auto *symbol = new QLabel(header);
    symbol->setPixmap(SymbolIcon::pixmap(u"doc.text"_s, 11, QELTheme::muted(), devicePixelRatioF()));
    // Cutting the middle of a long path keeps both its first folders and the file name readable.
    m_path = new ElidedLabel(Qt::ElideMiddle, QELTheme::mono(), QELTheme::muted(), header);
    m_path->setObjectName(u"path"_s);
    m_path->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_language = new QLabel(header);
    m_language->setObjectName(u"language"_s);
    // Plain text keeps the label from reading a language name as markup.
    m_language->setTextFormat(Qt::PlainText);
    m_language->setFont(QELTheme::font(9, QFont::Bold, QELTheme::Design::Monospaced));
    m_language->setStyleSheet(u"QLabel { color: %1; background: %2; border-radius: 3px; padding: 2px 6px; }"_s.arg(
        QELTheme::css(QELTheme::accent()), QELTheme::css(QELTheme::accentDim())));
    m_dirty = ThemedLabel::make(u"●"_s, QELTheme::font(9), QELTheme::warning(), header);
    m_dirty->setObjectName(u"unsaved"_s);
    m_dirty->setAccessibleName(u"Unsaved changes"_s);
    m_dirty->setToolTip(u"Unsaved changes"_s);
    m_scan = MiniButton::make(u"Scan"_s, header, u"scan"_s);
    // Room for "Scanning…", so the header does not shift while a scan runs.
    m_scan->setMinimumWidth(m_scan->fontMetrics().horizontalAdvance(u"Scanning…"_s) + 20);
    m_fix = MiniButton::make(u"Fix with AI"_s, header, u"fixWithAI"_s);
    m_maximise = SymbolButton::make(u"arrow.up.left.and.arrow.down.right"_s, 10, QELTheme::muted(),
                                    u"Maximize editor"_s, header);
    m_maximise->setObjectName(u"maximize"_s);
    QToolButton *minimise = SymbolButton::make(u"minus"_s, 9, QELTheme::muted(), u"Minimize editor"_s, header);
    minimise->setObjectName(u"minimize"_s);

    WorkspaceOrchestrator &orchestrator = m_workspace.orchestrator();
    WorkspaceLayout &layout = m_workspace.state().layout();
    // These lambdas drop the checked flag that clicked carries. With the target as context object,
    // a connection ends when either the button or the target is destroyed.
    connect(m_scan, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.scanIssues(); });
    connect(m_fix, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.fixDiscoveredIssues(); });
    connect(m_maximise, &QToolButton::clicked, &layout, [&layout] { layout.toggleEditorFocus(); });
    connect(minimise, &QToolButton::clicked, &layout, [&layout] { layout.setShowEditor(false); });

    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    row->addWidget(symbol);
    row->addWidget(m_path);
    row->addWidget(m_dirty);
    row->addWidget(m_language);
    row->addWidget(m_scan);
    row->addWidget(m_fix);
    // The stretch pushes maximise and minimise to the right edge, away from the buttons that act
    // on the file.
    row->addStretch();
    row->addWidget(m_maximise);
    row->addWidget(minimise);
    return header;
}

// Makes the page for a project without its files, used both while loading and after a failure: the
// status text and the visibility of Retry tell the two apart, and both are set from the
// constructor. The page has no parent until the stack takes it over.
QWidget *EditorPane::makeLoadingPage()
{
    m_loading = new QWidget;
    m_loading->setObjectName(u"loading"_s);
    m_filesStatus = ThemedLabel::make(QString(), QELTheme::font(12), QELTheme::muted(), m_loading);
    m_filesStatus->setObjectName(u"filesStatus"_s);
    m_filesStatus->setWordWrap(true);
    m_filesStatus->setAlignment(Qt::AlignCenter);
    m_filesStatus->setMargin(16);
    m_retry = new QPushButton(u"Retry"_s, m_loading);
    m_retry->setObjectName(u"retry"_s);
    m_retry->setToolTip(u"Download the project's files again"_s);
    m_retry->setCursor(Qt::PointingHandCursor);
    FilesStore &files = m_workspace.files();
    // The click only starts the retry. The button goes away when completenessChanged arrives and
    // needsRetry() has become false.
    connect(m_retry, &QPushButton::clicked, &files, [&files] { files.retry(); });
    auto *center = new QVBoxLayout(m_loading);
    center->addStretch();
    center->addWidget(m_filesStatus);
    center->addWidget(m_retry, 0, Qt::AlignHCenter);
    center->addStretch();
    return m_loading;
}

// Picks the page by priority. A selected file wins even while the project's files are incomplete;
// without a selection, complete files lead to the empty page and incomplete ones to the loading
// page.
void EditorPane::showBody()
{
    const FilesStore &files = m_workspace.files();
    if (!files.selectedPath().isEmpty())
        m_body->setCurrentWidget(m_editorPage);
    else
        m_body->setCurrentWidget(files.isComplete() ? static_cast<QWidget *>(m_empty) : m_loading);
    // The strip sits on the editor page, so with no file selected it stays out of sight whatever
    // this flag says.
    m_strip->setVisible(!m_workspace.state().editorIssues().isEmpty());
}

// Redraws the whole header from the stores. Many signals lead here, and none needs to know which
// part it affects, as each value is read again.
void EditorPane::showHeader()
{
    const FilesStore &files = m_workspace.files();
    const WorkspaceState &state = m_workspace.state();
    const QString &path = files.selectedPath();
    const bool hasFile = !path.isEmpty();
    m_path->setText(hasFile ? path : u"No file selected"_s);
    // The tooltip gets the real path, not the placeholder, and shows it whole where the label has
    // cut it.
    m_path->setToolTip(PlainText::toolTip(path));
    // A language named "python" would read "PYTHON"; without a file the badge is hidden, so its
    // text does not matter then.
    m_language->setText(files.selectedLanguage().toUpper());
    m_language->setVisible(hasFile);
    m_dirty->setVisible(hasFile && files.isDirty());
    const bool scanning = state.issuesScanning();
    m_scan->setVisible(hasFile);
    // The first reason goes with the disabled button, the second text with the enabled one. The
    // scan covers the whole project although the button needs a selected file to be visible.
    DisabledReason::apply(*m_scan, !scanning, u"A scan is running"_s, u"Scan all project files for errors"_s);
    m_scan->setText(scanning ? u"Scanning…"_s : u"Scan"_s);
    // Fix needs both a file and at least one issue to be visible. Whether it can be clicked is
    // decided separately, by the repair rules.
    m_fix->setVisible(hasFile && !state.editorIssues().isEmpty());
    // The reason doubles as the flag: an empty string means repair is allowed, anything else is
    // the explanation for the disabled button.
    const QString repairOff = RepairRules::offReason(m_workspace);
    DisabledReason::apply(*m_fix, repairOff.isEmpty(), repairOff);

    // Icon, tooltip and accessible name change together, so the button names what the next click
    // will do, not the present state.
    const bool maximised = state.layout().layoutFocus() == LayoutFocus::Editor;
    const QString help = maximised ? u"Restore layout"_s : u"Maximize editor"_s;
    m_maximise->setIcon(
        SymbolIcon::icon(maximised ? u"arrow.down.right.and.arrow.up.left"_s : u"arrow.up.left.and.arrow.down.right"_s,
                         QELTheme::muted(), 10));
    m_maximise->setToolTip(help);
    m_maximise->setAccessibleName(help);
}

// Hands the selected file to the editor. Its text comes from the workspace state, while its path,
// language and access come from the file store.
void EditorPane::showEditorFile()
{
    const FilesStore &files = m_workspace.files();
    // Only a text the editor may edit is shown: whatever it shows is the file's whole text or nothing.
    const bool editable = files.selectedAccess() == FilesStore::SelectedAccess::Editable;
    // For a file that is not editable the path and language are still passed, but with an empty
    // text. The access check in edited() keeps that empty text from being stored as the file's
    // content.
    m_editor->showFile(files.selectedPath(), editable ? m_workspace.state().editorText() : QString(),
                       files.selectedLanguage());
    // The marks are worked out for the selected path, so they are set again once that file is in
    // the editor.
    showErrorLines();
}

// Turns the access to the selected file into a notice, the editor's read-only state and its text.
// An empty notice means there is nothing to explain, and hides the line.
void EditorPane::showAccess()
{
    using Access = FilesStore::SelectedAccess;
    const Access access = m_workspace.files().selectedAccess();
    QString notice;
    // Without a default branch, a compiler that checks enum switches can point out a newly added
    // access value that has no notice yet.
    switch (access) {
    case Access::None:
    case Access::Editable:
        break;
    case Access::Opening:
        notice = u"Opening… the file is being read from disk."_s;
        break;
    case Access::TooLarge:
        // %L1 writes the limit with the locale's digit grouping, so 1000000 would read 1,000,000
        // in an English locale.
        notice = u"Read-only: this file is too large to edit here (over %L1 characters). It is kept as it is."_s.arg(
            FilesStore::maxEditorLength);
        break;
    case Access::NotText:
        notice = u"Read-only: this file is not UTF-8 text. It is kept as it is."_s;
        break;
    case Access::Unreadable:
        notice = u"Read-only: this file cannot be read here. It is kept as it is."_s;
        break;
    case Access::Removed:
        notice = u"Read-only: this file is no longer on disk. Open another file to go on."_s;
        break;
    case Access::ReplacedByLink:
        notice = u"Read-only: a link now stands in this file's place on disk, and is left as it is."_s;
        break;
    case Access::ReplacedByFolder:
        notice = u"Read-only: a folder now stands in this file's place on disk, and is left as it is."_s;
        break;
    }
    m_notice->setText(notice);
    m_notice->setVisible(!notice.isEmpty());
    // No selected file counts as read-only as well: Editable alone allows typing. The state is set
    // before showEditorFile puts the text in.
    m_editor->setReadOnly(access != Access::Editable);
    showEditorFile();
}

// Works out the marked lines from the selected path, the issues and the files' contents together,
// so a change in any of the three has to lead here.
void EditorPane::showErrorLines()
{
    const FilesStore &files = m_workspace.files();
    m_editor->setErrorLines(
        EditorDiagnostics::errorLineNumbers(files.selectedPath(), m_workspace.state().editorIssues(), files.files()));
}

// Only observes: the event goes on to the base class, so the editor still handles its keys and
// focus itself.
bool EditorPane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor) {
        TypingWatch &typing = m_workspace.files().typing();
        switch (event->type()) {
        // Text composed through an input method, as for Chinese or Japanese, can arrive as
        // InputMethod events without a matching key press, so both count as typing.
        case QEvent::KeyPress:
        case QEvent::InputMethod:
            typing.noteKey();
            break;
        case QEvent::FocusIn:
            typing.setFocused(true);
            break;
        case QEvent::FocusOut:
            typing.setFocused(false);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Takes an edit from the code editor into the stores. The path travels with the text, so an edit
// reported for a file that is no longer selected is dropped instead of landing in the new one.
void EditorPane::edited(const QString &path, const QString &text)
{
    FilesStore &files = m_workspace.files();
    // Nothing typed into a file the editor cannot have whole reaches the store.
    if (path != files.selectedPath() || files.selectedAccess() != FilesStore::SelectedAccess::Editable)
        return;
    // The state comes first because showEditorFile reads its text from there: a store signal that
    // leads to it must find the new text, not the old. The rescan comes last, when state and store
    // both hold the edit.
    m_workspace.state().setEditorText(text);
    files.updateFile(path, text);
    m_workspace.orchestrator().refreshIssuesAfterEdit();
}

} // namespace qel
