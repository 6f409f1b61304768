#pragma once

#include "workspace/panels/IssuesPanelModel.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qel {

class ProgressSpinner;

// The Issues tab: every current issue with its repair state, then the fix timeline, with a rescan
// of all files and the AI repair loop in the header. A row's location opens that place in the
// editor. It draws the model it is given and asks for the actions through its signals.
class IssuesPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IssuesPanel)

public:
    explicit IssuesPanel(QWidget *parent = nullptr);

    void showModel(const IssuesPanelModel &model);

Q_SIGNALS:
    void scanRequested();
    void fixAllRequested();
    void openRequested(const QString &path, std::optional<qint64> line);

private:
    QWidget *buildHeader(QWidget *parent);
    QWidget *makeRow(const IssuesPanelModel::Row &row, QWidget *parent);

    ProgressSpinner *m_spinner = nullptr;
    QLabel *m_repairText = nullptr;
    QPushButton *m_scan = nullptr;
    QPushButton *m_fixAll = nullptr;
    QLabel *m_emptyText = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowLayout = nullptr;
    QLabel *m_timelineCaption = nullptr;
    QWidget *m_timeline = nullptr;
    QVBoxLayout *m_timelineLayout = nullptr;
    QList<IssuesPanelModel::Row> m_shownRows;
    QList<IssuesPanelModel::TimelineLine> m_shownTimeline;
    bool m_shownOnce = false;
};

} // namespace qel
