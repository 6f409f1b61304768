#pragma once

#include "workspace/run/LiveRunSession.h"

#include <QWidget>

class QPushButton;

namespace qel {

class ElidedLabel;

// The live app in the bottom pane's tab bar: a green dot, the live run's status line ("Live" while
// it has none) and its quick actions: Reload and Restart for a Flutter app, Refresh and Open for a
// development server. The buttons call the live run directly; nothing is logged here.
class LiveRunChip final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LiveRunChip)

public:
    explicit LiveRunChip(LiveRunSession &liveRun, QWidget *parent = nullptr);

    // The status text for a status line.
    static QString statusText(const QString &statusLine);

private:
    void showSession();

    LiveRunSession &m_liveRun;
    ElidedLabel *m_status;
    QPushButton *m_reload;
    QPushButton *m_restart;
    QPushButton *m_refresh;
    QPushButton *m_open;
};

} // namespace qel
