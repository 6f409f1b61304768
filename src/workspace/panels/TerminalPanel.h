#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qel {

class SelectAllLogs;
class SelectableLogView;
class TerminalStore;

// The Terminal tab: the terminal's transcript in a log view on the channel "terminal", and under it
// a prompt row with the working folder, the command field and "Run" (or "Stop" while a command
// runs). The field keeps the keyboard: a line entered while a command runs runs after it. It keeps
// nothing of its own: everything comes from the store and goes back to it.
class TerminalPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalPanel)

public:
    // The transcript is shown at most this often, however fast lines arrive; only the lines that
    // left and arrived meanwhile are handed to the log.
    static constexpr std::chrono::milliseconds kRefreshPause{50};

    TerminalPanel(TerminalStore &terminal, SelectAllLogs &selectAll, QWidget *parent = nullptr);

    SelectableLogView &log() const { return *m_log; }

    // "<folder> %", the home folder shown as "~".
    static QString promptLabel(const QString &cwd);
    // "Run" is enabled while the command holds more than blanks.
    static bool canRun(const QString &command);

private:
    QWidget *buildPromptRow();
    void showLines();
    void showCommand();
    void showState();
    void runCommand();

    TerminalStore &m_terminal;
    SelectableLogView *m_log;
    // The running numbers of the lines the log shows: [m_shownFirst, m_shownEnd).
    qint64 m_shownFirst = 0;
    qint64 m_shownEnd = 0;
    QLabel *m_prompt = nullptr;
    QLineEdit *m_command = nullptr;
    QPushButton *m_run = nullptr;
    QPushButton *m_stop = nullptr;
    QTimer m_refresh;
};

} // namespace qel
