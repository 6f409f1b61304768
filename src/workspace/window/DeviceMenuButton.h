#pragma once

#include <QToolButton>

class QMenu;

namespace qel {

class DeviceFields;
class WorkspaceOrchestrator;

// The toolbar's device menu: its label names the selected device ("No device", "Select device"
// without one) on a framed panel; its entries select a device or rescan. The entries mark nothing:
// the label alone shows the selection.
class DeviceMenuButton final : public QToolButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceMenuButton)

public:
    DeviceMenuButton(DeviceFields &devices, WorkspaceOrchestrator &orchestrator, QWidget *parent = nullptr);

    // The device name or placeholder shown, unelided.
    const QString &label() const { return m_label; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showDevices();
    void fillMenu();
    QString shownLabel() const;

    DeviceFields &m_devices;
    WorkspaceOrchestrator &m_orchestrator;
    QMenu *m_menu;
    QString m_label;
};

} // namespace qel
