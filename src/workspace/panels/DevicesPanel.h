#pragma once

#include "workspace/panels/DevicesPanelModel.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace qel {

class StatusDot;

// The local devices: whether they are online, a Rescan, the store's status (full panel only) and
// one row per device; a row selects the device local runs target. It draws the model it is given
// and asks for the actions through its signals.
class DevicesPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DevicesPanel)

public:
    explicit DevicesPanel(QWidget *parent = nullptr);

    void showModel(const DevicesPanelModel &model);

Q_SIGNALS:
    void rescanRequested();
    void deviceSelected(const QString &id);

private:
    QWidget *makeRow(const DevicesPanelModel::Row &row);

    StatusDot *m_dot;
    QLabel *m_online;
    QLabel *m_host;
    QPushButton *m_rescan;
    QLabel *m_status;
    QLabel *m_emptyText;
    QScrollArea *m_scroll;
    QVBoxLayout *m_rowLayout = nullptr;
    QList<DevicesPanelModel::Row> m_shownRows;
    bool m_shownOnce = false;
};

} // namespace qel
