#pragma once

#include "workspace/panels/IssuesPanelModel.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace qel {

class IssuesListView;
class OverflowRow;
class ProgressSpinner;

// The Issues tab: a header with a rescan of all files and the AI repair loop, what the last scan
// asked for found, then the list of every current issue with its repair state and then the fix
// timeline. Activating a row with a location opens that place in the editor. It draws the model it
// is given and asks for the actions through its signals.
class IssuesPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IssuesPanel)

public:
    explicit IssuesPanel(QWidget *parent = nullptr);

    void showModel(const IssuesPanelModel &model);
    IssuesListView &list() const { return *m_list; }

Q_SIGNALS:
    void scanRequested();
    void fixAllRequested();
    void openRequested(const QString &path, std::optional<qint64> line);

private:
    QWidget *buildHeader();

    OverflowRow *m_tools = nullptr;
    ProgressSpinner *m_spinner = nullptr;
    QLabel *m_repairText = nullptr;
    QLabel *m_scanSummary = nullptr;
    QPushButton *m_scan = nullptr;
    QPushButton *m_fixAll = nullptr;
    IssuesListView *m_list;
};

} // namespace qel
