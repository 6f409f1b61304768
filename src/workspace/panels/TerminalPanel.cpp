/*
 * Shows a terminal store as a log with a prompt row below it, and sends typed commands back to the
 * store. Store signals lead to three updates: new lines pass through a short timer to showLines(),
 * while the command and the busy state or folder are shown directly. The typed text is written to
 * the store on each change, and runCommand() takes it from there, not from the field. The panel
 * itself remembers only which range of line numbers the log holds, so it can hand over just the
 * difference.
 */
#include "workspace/panels/TerminalPanel.h"

#include "common/AppPaths.h"
#include "widgets/DisabledReason.h"
#include "widgets/MiniButton.h"
#include "widgets/QELTheme.h"
#include "widgets/ThemedLabel.h"
#include "workspace/editor/SelectAllLogs.h"
#include "workspace/editor/SelectableLogView.h"
#include "workspace/editor/TerminalStore.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// The tab is named separately because Unicode counts it as a control character, not a space; the
// category test adds others such as the no-break space.
bool isBlank(QChar ch)
{
    return ch == u' ' || ch == u'\t' || ch.category() == QChar::Separator_Space;
}

} // namespace

TerminalPanel::TerminalPanel(TerminalStore &terminal, SelectAllLogs &selectAll, QWidget *parent)
    : QWidget(parent), m_terminal(terminal), m_log(new SelectableLogView(u"Terminal output"_s, &selectAll, this))
{
    setObjectName(u"terminalPanel"_s);
    m_log->setChannel(SelectAllLogs::kTerminal.toString());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *logBox = new QVBoxLayout;
    logBox->setContentsMargins(6, 6, 6, 6);
    logBox->addWidget(m_log);
    column->addLayout(logBox, 1);
    column->addWidget(buildPromptRow());

    m_refresh.setSingleShot(true);
    m_refresh.setInterval(kRefreshPause);
    connect(&m_refresh, &QTimer::timeout, this, &TerminalPanel::showLines);
    // The running timer is not started again, so steady output cannot keep pushing the update
    // back: lines arriving at 0, 10 and 40 ms appear together at about 50 ms.
    connect(&m_terminal, &TerminalStore::linesChanged, this, [this] {
        if (!m_refresh.isActive())
            m_refresh.start();
    });
    connect(&m_terminal, &TerminalStore::commandChanged, this, &TerminalPanel::showCommand);
    connect(&m_terminal, &TerminalStore::busyChanged, this, &TerminalPanel::showState);
    connect(&m_terminal, &TerminalStore::cwdChanged, this, &TerminalPanel::showState);
    // The store may already hold lines, a command or a running process, for which no signal will
    // come.
    showLines();
    showCommand();
    showState();
}

QWidget *TerminalPanel::buildPromptRow()
{
    auto *row = new QWidget(this);
    row->setObjectName(u"promptRow"_s);
    QELTheme::fillBackground(*row, QELTheme::bgElevated());
    m_prompt = ThemedLabel::make(QString(), QELTheme::font(11, QFont::Normal, QELTheme::Design::Monospaced),
                                 QELTheme::accent(), row);
    m_prompt->setObjectName(u"prompt"_s);
    m_command = new QLineEdit(row);
    m_command->setObjectName(u"command"_s);
    m_command->setAccessibleName(u"Command"_s);
    m_command->setPlaceholderText(u"command"_s);
    m_command->setFont(QELTheme::font(12, QFont::Normal, QELTheme::Design::Monospaced));
    m_command->setFrame(false);
    m_command->setStyleSheet(u"QLineEdit { background: transparent; border: none; padding: 0; color: %1; }"_s.arg(
        QELTheme::css(QELTheme::text())));
    m_run = MiniButton::make(u"Run"_s, row);
    // The toolbar's Run builds the project; this one runs the typed command.
    m_run->setAccessibleName(u"Run command"_s);
    m_run->setToolTip(u"Run command"_s);
    m_stop = MiniButton::make(u"Stop"_s, row);

    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);
    layout->addWidget(m_prompt);
    layout->addWidget(m_command, 1);
    layout->addWidget(m_run);
    layout->addWidget(m_stop);

    // Keeps the store's command equal to the field. If the store reports the change back,
    // showCommand() finds equal texts and stops there.
    connect(m_command, &QLineEdit::textChanged, &m_terminal, &TerminalStore::setCommand);
    connect(m_command, &QLineEdit::returnPressed, this, &TerminalPanel::runCommand);
    connect(m_run, &QPushButton::clicked, this, &TerminalPanel::runCommand);
    connect(m_stop, &QPushButton::clicked, &m_terminal, &TerminalStore::stop);
    return row;
}

QString TerminalPanel::promptLabel(const QString &cwd)
{
    return AppPaths::displayPath(cwd) + u" %"_s;
}

// An empty command or one of only spaces and tabs gives false; " ls" gives true at the "l".
bool TerminalPanel::canRun(const QString &command)
{
    for (const QChar ch : command) {
        if (!isBlank(ch))
            return true;
    }
    return false;
}

// Brings the log up to date by line numbers, not by comparing text. This relies on a line keeping
// its number and on firstLineNumber() not going backwards.
void TerminalPanel::showLines()
{
    const QStringList &lines = m_terminal.lines();
    const qint64 first = m_terminal.firstLineNumber();
    const qint64 end = first + lines.size();
    // Nothing of what the log shows is left (the first showing, a clear): the whole text.
    if (first >= m_shownEnd) {
        // Also taken while the log is still empty, since both bounds are then equal; the branch
        // below can therefore count on at least one shown line remaining.
        m_log->setText(lines.join(u'\n'));
    } else if (first > m_shownFirst || end > m_shownEnd) {
        const qsizetype kept = qsizetype(m_shownEnd - first);
        // With [0, 100) shown and the store now holding [20, 150), 80 lines are kept, the 50 from
        // number 100 on are appended, and 20 leave at the top. The leading line break is needed
        // because the shown text ends without one.
        const QString arrived = end > m_shownEnd ? u'\n' + lines.sliced(kept).join(u'\n') : QString();
        m_log->changeEnds(qsizetype(first - m_shownFirst), arrived);
    }
    m_shownFirst = first;
    m_shownEnd = end;
}

void TerminalPanel::showCommand()
{
    // Setting the text would move the cursor to the end, so a text the field already has is left
    // alone.
    if (m_command->text() != m_terminal.command())
        m_command->setText(m_terminal.command());
    DisabledReason::apply(*m_run, canRun(m_terminal.command()), u"Type a command first"_s);
}

// The field stays enabled while a command runs: disabling it would take the keyboard focus away,
// and what is typed meanwhile runs after the command.
void TerminalPanel::showState()
{
    const bool busy = m_terminal.isBusy();
    m_prompt->setText(promptLabel(m_terminal.cwd()));
    // Run and Stop swap places, so just one of them is visible at a time.
    m_run->setVisible(!busy);
    m_stop->setVisible(busy);
}

// Return in the field comes here as well, without the canRun() test that governs the button, so a
// blank command also reaches enter().
void TerminalPanel::runCommand()
{
    m_terminal.enter(m_terminal.command());
    // A click on "Run", which the running command hides, leaves the keys with the field.
    m_command->setFocus();
}

} // namespace qel
