#pragma once

#include "workspace/orchestration/BottomTab.h"

#include <QHash>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace qel {

class LiveRunChip;
class LiveRunSession;
class OutputPanel;
class OverflowRow;
class TerminalPanel;
class Workspace;

// The bottom pane: a tab bar over the selected tab's panel. The bar holds the five tabs, the tools
// of the selected tab (copy, select, clear and bridge log for the terminal; copy, select, copy
// errors, send to chat and fix with AI for the build views; the live-run chip on both while an
// app is live), and the controls that maximise or hide the pane. Tools that do not fit wait in a
// More menu; tools that are off say why. It keeps nothing of its own: the tab lives in the
// workspace's layout.
class BottomPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BottomPane)

public:
    // The Output tab is redrawn at most this often, however fast the build writes.
    static constexpr std::chrono::milliseconds kRefreshPause{50};

    BottomPane(Workspace &workspace, LiveRunSession &liveRun, QWidget *parent = nullptr);

    TerminalPanel &terminalPanel() const { return *m_terminalPanel; }
    OutputPanel &outputPanel() const { return *m_outputPanel; }
    // Puts another view in a tab's place; the one there before is deleted.
    void setTabContent(BottomTab tab, QWidget *content);
    QWidget *tabContent(BottomTab tab) const { return m_contents.value(tab); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildTabBar();
    void addTerminalTools();
    void addBuildTools();
    void showTab();
    void showTools();
    void fitTabs();
    void showTerminalTools();
    void showBuildTools();
    void showLiveChips();
    void showOutput();
    void refreshOutputSoon();
    void copyBuildLog();
    void toggleMaximised();

    Workspace &m_workspace;
    LiveRunSession &m_liveRun;
    QHash<BottomTab, QToolButton *> m_tabs;
    QWidget *m_tabBar = nullptr;
    QHash<BottomTab, QWidget *> m_contents;
    QStackedWidget *m_stack;
    TerminalPanel *m_terminalPanel;
    OutputPanel *m_outputPanel;
    OverflowRow *m_tools = nullptr;
    QList<QWidget *> m_terminalTools;
    QLabel *m_cwd = nullptr;
    LiveRunChip *m_terminalChip = nullptr;
    QPushButton *m_terminalCopy = nullptr;
    QPushButton *m_terminalSelect = nullptr;
    QList<QWidget *> m_buildTools;
    QLabel *m_fixing = nullptr;
    LiveRunChip *m_buildChip = nullptr;
    QPushButton *m_buildCopy = nullptr;
    QPushButton *m_buildSelect = nullptr;
    QPushButton *m_copyErrors = nullptr;
    QPushButton *m_sendToChat = nullptr;
    QPushButton *m_fixWithAI = nullptr;
    QTimer m_outputRefresh;
};

inline size_t qHash(BottomTab tab, size_t seed = 0)
{
    return ::qHash(int(tab), seed);
}

} // namespace qel
