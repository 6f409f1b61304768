#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace qel {

class Workspace;

// Under the code editor while the last scan found issues: how many across the project, Scan
// project and Fix with AI, and a chip for each of the first twelve that opens the issue's file.
// The issues are shown in the order the scan left them.
class IssuesStrip final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IssuesStrip)

public:
    static constexpr int maxChips = 12;

    explicit IssuesStrip(Workspace &workspace, QWidget *parent = nullptr);

    QString summary() const;
    const QList<QToolButton *> &chips() const { return m_chips; }
    // "1 issue across project", "7 issues across project".
    static QString summaryText(qsizetype count);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showIssues();
    void showRepairState();

    Workspace &m_workspace;
    QLabel *m_summary;
    QPushButton *m_fix;
    QWidget *m_chipRow;
    QScrollArea *m_scroller = nullptr;
    QList<QToolButton *> m_chips;
};

} // namespace qel
