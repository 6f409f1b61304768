#pragma once

#include "common/ChildProcess.h"
#include "common/RequestGuard.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>

namespace qel {

// The project's in-app terminal: its transcript, the command field's text, a busy flag and the
// working folder. It runs one command line at a time: "clear" (or "cls"), "pwd" and "cd" itself,
// anything else as the user typed it through a login zsh, in a process group of its own whose
// output arrives as whole lines. It is also the workspace's log: actions append their progress
// lines. One per open project; destroying it ends the running command. Main thread only.
class TerminalStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalStore)

public:
    // The transcript's bound: above kMaxLines lines only the last kKeptLines stay.
    static constexpr qsizetype kMaxLines = 4000;
    static constexpr qsizetype kKeptLines = 3000;
    // The bridge log is read from its end, at most this much.
    static constexpr qint64 kBridgeLogBytes = 256 * 1024;
    static constexpr qsizetype kBridgeLogLines = 100;

    // bridgeLogPath: the Flutter bridge's log, which "Bridge log" shows the end of.
    explicit TerminalStore(QString bridgeLogPath, QObject *parent = nullptr);
    ~TerminalStore() override;

    const QStringList &lines() const { return m_lines; }
    // The running number of lines().first() among every line the transcript ever held: lines cut by
    // the bound or by clear() advance it, so a view can tell what left and what arrived.
    qint64 firstLineNumber() const { return m_firstLineNumber; }
    const QString &command() const { return m_command; }
    void setCommand(const QString &command);
    // From the hand-over of a command line to the shell until its whole process group has ended.
    bool isBusy() const { return m_busy; }
    // The folder of the next shell command and of relative "cd" targets; nothing checks it.
    const QString &cwd() const { return m_cwd; }
    void setCwd(const QString &cwd);

    // Adds the text as lines, one per line feed (empty pieces kept); like every way in, it keeps
    // the bound.
    void append(const QString &text);
    // The transcript becomes "Cleared.", "cwd: <cwd>" and an empty line; a running command goes on.
    void clear();
    // Appends the last 100 non-empty lines of the bridge log under a header, or a notice when there
    // is none. The file is read off the main thread; the lines arrive later.
    QCoro::Task<> loadBridgeLog();
    // Echoes the trimmed line and carries it out; blank lines and lines while busy are ignored.
    void run(const QString &text);
    // What the command field hands over: the line runs now, or, while a command runs, once the
    // lines entered before it have run, so nothing typed ahead is lost. Blank lines are ignored;
    // a taken line empties the command.
    void enter(const QString &text);
    // Ends the running command's whole process group; "^C" follows once it has ended (at once when
    // nothing runs). Output the stopped command still writes is not shown, and lines entered to
    // run after it are dropped.
    void stop();

    // The prompt that starts every echo line: the folder, home shown as "~", then " % ".
    QString promptPrefix() const;

    // How long a stopped command may take to end on the terminate signal before it is killed.
    void setKillGrace(std::chrono::milliseconds grace) { m_killGrace = grace; }
    // How long processes still running when a command ended may take to end by themselves before
    // they count as background jobs the command left.
    void setLeftoverSettle(std::chrono::milliseconds settle) { m_leftoverSettle = settle; }

Q_SIGNALS:
    void linesChanged();
    void commandChanged();
    void busyChanged();
    void cwdChanged();

private:
    void setBusy(bool busy);
    // The run has ended: the terminal is free, and the next entered line runs.
    void endRun();
    void runEntered();
    void appendLines(const QStringList &lines);
    void changeFolder(const QString &commandLine);
    QCoro::Task<> launch(QString commandLine, QString folder, quint64 run);
    void handleLine(quint64 run, const QString &line);
    void handleFinished(quint64 run);
    QCoro::Task<> endLeftovers(ChildProcessPtr child, quint64 run);
    void endStop();
    void killStoppedGroup();

    const QString m_bridgeLogPath;
    QStringList m_lines;
    qint64 m_firstLineNumber = 0;
    QString m_command;
    bool m_busy = false;
    // Lines entered while a command ran, oldest first.
    QStringList m_entered;
    QString m_cwd;
    ChildProcessPtr m_child;
    // Each command handed to the shell is a run; a stop makes the current one stale.
    RequestGeneration m_runs;
    bool m_stopping = false;
    // The command has ended; what it left is given a moment to end by itself.
    bool m_settling = false;
    QTimer m_killTimer;
    std::chrono::milliseconds m_killGrace = ChildProcess::kKillGrace;
    static constexpr std::chrono::milliseconds kLeftoverPoll{25};
    std::chrono::milliseconds m_leftoverSettle{300};
};

} // namespace qel
