/*
 * Lays out the dialog for a new project and mirrors the state of the projects store in it. Header
 * and footer frame a scrolling form; the store's signals lead to functions that read its creating
 * flag, phase and status again and set controls and texts from them. Edits and store changes meet
 * in updateCreateEnabled(), which decides on the create button and its reason. A refused creation
 * is remembered as the pair of texts in the boxes, and that pair blocks create while the boxes
 * still match it.
 */
#include "projects/NewProjectSheet.h"

#include "projects/ProjectsStore.h"
#include "widgets/DisabledReason.h"
#include "widgets/Divider.h"
#include "widgets/ProgressSpinner.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

constexpr int kWidth = 520;
constexpr int kHeight = 480;
constexpr int kPadding = 20;
constexpr int kEditorPadding = 10;
// Shared by the locked controls and the create button, so they give the same reason during a
// creation.
const QString kCreating = u"Creating the project…"_s;

} // namespace

NewProjectSheet::NewProjectSheet(const ProjectsStore &store, QWidget *parent) : QDialog(parent), m_store(store)
{
    setObjectName(u"newProjectSheet"_s);
    setWindowTitle(u"New project"_s);
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(Divider::horizontal(this));
    // The stretch factor gives the form the height that header and footer leave of the fixed
    // window.
    column->addWidget(buildForm(), 1);
    column->addWidget(Divider::horizontal(this));
    column->addWidget(buildFooter());

    // Must be connected before the focus slot that follows. Slots run in the order of connection,
    // and the description has to be enabled again before it can take the focus.
    connect(&m_store, &ProjectsStore::creatingChanged, this, &NewProjectSheet::showCreating);
    // The disabled controls lost the focus while the creation ran.
    connect(&m_store, &ProjectsStore::creatingChanged, this, &NewProjectSheet::focusDescriptionWhenIdle);
    connect(&m_store, &ProjectsStore::createPhaseChanged, this, &NewProjectSheet::showCreating);
    connect(&m_store, &ProjectsStore::statusChanged, this, &NewProjectSheet::showErrorLine);
    connect(&m_store, &ProjectsStore::createRefused, this, &NewProjectSheet::holdRefusedInputs);
    // Signals tell of later changes, so the first state is set by hand, after the three build
    // functions have made the widgets it touches.
    showCreating();
}

QWidget *NewProjectSheet::buildHeader()
{
    auto *header = new QWidget(this);
    // Created without a parent; adding it to the row below gives it one.
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(
        ThemedLabel::make(u"New project"_s, QELTheme::font(17, QFont::DemiBold), QELTheme::text(), header));
    titles->addWidget(
        ThemedLabel::make(u"Powered by Qel admin agents"_s, QELTheme::font(11), QELTheme::muted(), header));

    m_close = new QToolButton(header);
    m_close->setObjectName(u"close"_s);
    m_close->setAutoRaise(true);
    m_close->setIcon(SymbolIcon::icon(u"xmark"_s, QELTheme::muted()));
    m_close->setToolTip(u"Close"_s);
    m_close->setAccessibleName(m_close->toolTip());
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QToolButton::clicked, this, &NewProjectSheet::reject);

    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->addLayout(titles);
    row->addStretch();
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    return header;
}

QWidget *NewProjectSheet::buildForm()
{
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The form follows the width of the viewport, so long texts wrap instead of running out
    // sideways. When the description box or an error line makes it taller than the viewport, it
    // scrolls vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *form = new QWidget(scroll);
    form->setObjectName(u"form"_s);
    // Selecting by object name keeps this background off the child widgets.
    form->setStyleSheet(u"QWidget#form { background: %1; }"_s.arg(QELTheme::css(QELTheme::bg())));

    m_prompt = new QPlainTextEdit(form);
    m_prompt->setObjectName(u"prompt"_s);
    m_prompt->setAccessibleName(u"Describe the app"_s);
    m_prompt->setFont(QELTheme::font(13));
    // One pixel of border and nine of padding make the ten of kEditorPadding, which
    // fitEditorHeight() counts on both sides. Change them together, or the computed height no
    // longer fits the text.
    m_prompt->setStyleSheet(
        u"QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 10px; padding: %3px; }"_s
            .arg(QELTheme::css(QELTheme::inputFill()), QELTheme::css(QELTheme::borderStrong()))
            .arg(kEditorPadding - 1));
    m_prompt->setFixedHeight(minimumEditorHeight);
    // The filter sits on the description alone, because that box has the focus when the sheet
    // opens and would receive the repeats.
    m_prompt->installEventFilter(this);

    m_titleHint = new QLineEdit(form);
    m_titleHint->setObjectName(u"titleHint"_s);
    m_titleHint->setPlaceholderText(u"Optional title"_s);
    m_titleHint->setAccessibleName(u"Project title"_s);
    m_titleHint->setStyleSheet(
        u"QLineEdit { background: %1; border: 1px solid %2; border-radius: 8px; padding: 9px; }"_s.arg(
            QELTheme::css(QELTheme::inputFill()), QELTheme::css(QELTheme::border())));

    QLabel *hint =
        ThemedLabel::make(u"Stack is detected from your description and project files — no framework picker "
                          u"required. Say e.g. “use Next.js” or “Flutter + FastAPI” if you have a preference."_s,
                          QELTheme::font(11), QELTheme::muted(), form);
    hint->setWordWrap(true);

    m_progressRow = new QWidget(form);
    m_spinner = new ProgressSpinner(14, QELTheme::muted(), m_progressRow);
    m_phase = ThemedLabel::make(QString(), QELTheme::font(12), QELTheme::muted(), m_progressRow);
    m_phase->setObjectName(u"phase"_s);
    auto *progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(10);
    progress->addWidget(m_spinner, 0, Qt::AlignVCenter);
    progress->addWidget(m_phase, 1, Qt::AlignVCenter);

    m_error = ThemedLabel::make(QString(), QELTheme::font(11), QELTheme::danger(), form);
    m_error->setObjectName(u"error"_s);
    m_error->setWordWrap(true);

    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(16);
    column->addWidget(
        ThemedLabel::make(u"Describe your app"_s, QELTheme::font(12, QFont::DemiBold), QELTheme::text(), form));
    column->addWidget(m_prompt);
    column->addWidget(m_titleHint);
    column->addWidget(hint);
    column->addWidget(m_progressRow);
    column->addWidget(m_error);
    column->addStretch();
    // The scroll area takes ownership of the form. It is handed over after its layout is set, as
    // QScrollArea requires for the content to be visible.
    scroll->setWidget(form);

    connect(m_prompt, &QPlainTextEdit::textChanged, this, &NewProjectSheet::updateCreateEnabled);
    // The title matters too: changing it is enough to differ from the refused pair.
    connect(m_titleHint, &QLineEdit::textChanged, this, &NewProjectSheet::updateCreateEnabled);
    // Tied to the layout of the document the editor has now; giving the editor another document
    // would need this connection again.
    connect(m_prompt->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &NewProjectSheet::fitEditorHeight);
    return scroll;
}

QWidget *NewProjectSheet::buildFooter()
{
    auto *footer = new QWidget(this);
    m_cancel = new QPushButton(u"Cancel"_s, footer);
    m_cancel->setObjectName(u"cancel"_s);
    // Push buttons in a dialog are auto-default unless told otherwise, and Return in the title box
    // would press one. With this off for both buttons, creating takes a deliberate press.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &NewProjectSheet::reject);

    m_create = new QPushButton(footer);
    m_create->setObjectName(u"create"_s);
    m_create->setProperty("prominent", true);
    m_create->setAutoDefault(false);
    m_create->setIcon(SymbolIcon::icon(u"square.stack.3d.up.fill"_s, Qt::white));
    connect(m_create, &QPushButton::clicked, this, &NewProjectSheet::createRequested);

    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->addWidget(m_cancel);
    row->addStretch();
    row->addWidget(m_create);
    return footer;
}

// Returned as typed, outer white space included; trimming happens just for the test in
// updateCreateEnabled().
QString NewProjectSheet::prompt() const
{
    return m_prompt->toPlainText();
}

QString NewProjectSheet::titleHint() const
{
    return m_titleHint->text();
}

// Clearing the boxes runs updateCreateEnabled() through their signals. An empty description turns
// create off before the refused pair counts, so dropping the pair last needs no further update.
void NewProjectSheet::clearInputs()
{
    m_prompt->clear();
    m_titleHint->clear();
    m_refusedInputs.reset();
}

// Returning early leaves the dialog visible. QDialog's handling of a window close calls reject()
// and ignores the close if the dialog is still visible afterwards, so this one test covers that
// way out too.
void NewProjectSheet::reject()
{
    if (m_store.creating())
        return;
    QDialog::reject();
}

void NewProjectSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Armed at each show and before the focus moves, so the first repeat to reach the description
    // is already caught.
    m_openingKeyHeld = true;
    focusDescriptionWhenIdle();
}

bool NewProjectSheet::eventFilter(QObject *watched, QEvent *event)
{
    // The key that opened the sheet, held a moment too long, would write its repeats (a Return's
    // new line) into the description; the first key the user presses or lets go here ends that.
    if (m_openingKeyHeld && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        // Suppose Return opened the sheet and is still down: its repeated presses and releases are
        // dropped, and the real release ends the hold and is dropped as well. If the user strikes
        // another key first, that press ends the hold and goes through to the box.
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (key->isAutoRepeat())
            return true;
        m_openingKeyHeld = false;
        if (event->type() == QEvent::KeyRelease)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Runs at the start of a creation as well as at its end, and the first test skips the start. When
// called from showEvent() the widget already counts as visible. The cursor goes to the end so that
// typing continues a kept description.
void NewProjectSheet::focusDescriptionWhenIdle()
{
    if (m_store.creating() || !isVisible())
        return;
    m_prompt->setFocus(Qt::OtherFocusReason);
    m_prompt->moveCursor(QTextCursor::End);
}

// Serves changes of the flag and of the phase alike. The button state and the error line depend on
// the same flag, so both are refreshed at the end.
void NewProjectSheet::showCreating()
{
    const bool creating = m_store.creating();
    for (QWidget *control : std::initializer_list<QWidget *>{m_prompt, m_titleHint, m_cancel})
        DisabledReason::apply(*control, !creating, kCreating);
    DisabledReason::apply(*m_close, !creating, kCreating, u"Close"_s);
    // "&&": a single "&" would mark a shortcut letter.
    m_create->setText(creating ? u"Creating…"_s : u"Create && generate"_s);
    // Set even when idle, where the hidden row keeps it out of sight; an empty phase gets a
    // general text so the spinner does not stand alone.
    m_phase->setText(m_store.createPhase().isEmpty() ? u"Working…"_s : m_store.createPhase());
    m_progressRow->setVisible(creating);
    updateCreateEnabled();
    showErrorLine();
}

void NewProjectSheet::showErrorLine()
{
    m_error->setText(m_store.status());
    // While a creation runs, an earlier message stays hidden and the progress row speaks instead.
    m_error->setVisible(!m_store.status().isEmpty() && !m_store.creating());
}

void NewProjectSheet::updateCreateEnabled()
{
    // An empty optional equals no pair, so nothing is refused at first. The comparison is exact:
    // after "Shop" without a title was refused, adding the title "A" enables create, and deleting
    // it again disables create.
    const bool refused = m_refusedInputs == std::pair(prompt(), titleHint());
    QString reason;
    if (m_store.creating())
        reason = kCreating;
    else if (m_prompt->toPlainText().trimmed().isEmpty())
        reason = u"Describe the app first"_s;
    else if (refused)
        reason = u"Change the description or the title first: the service gave this one a project Qel cannot open"_s;
    // An empty reason stands for enabled; the order of the tests above decides which reason is
    // shown when several apply.
    DisabledReason::apply(*m_create, reason.isEmpty(), reason);
}

// The boxes are locked during a creation, so they still hold the texts the request was made from.
// Storing the pair changes no box and sends no signal, hence the explicit update.
void NewProjectSheet::holdRefusedInputs()
{
    m_refusedInputs = std::pair(prompt(), titleHint());
    updateCreateEnabled();
}

// Grows with the description from the minimum to the maximum height, then scrolls inside.
void NewProjectSheet::fitEditorHeight()
{
    // The layout of a plain text edit gives its height in lines, not pixels, so it is multiplied
    // by the line spacing. With a spacing of 16 and a document margin of 4, three lines need 48 +
    // 28 = 76 and get the minimum of 120, eight lines get 156, and twelve need 220 but stop at
    // 180.
    const QSizeF lines = m_prompt->document()->documentLayout()->documentSize();
    const qreal content = lines.height() * m_prompt->fontMetrics().lineSpacing()
                          + 2 * (m_prompt->document()->documentMargin() + kEditorPadding);
    m_prompt->setFixedHeight(std::clamp(int(std::ceil(content)), minimumEditorHeight, maximumEditorHeight));
}

} // namespace qel
