#pragma once

#include <QWidget>

namespace qel {

// A 7-point dot, green while something is online.
class StatusDot final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusDot)

public:
    explicit StatusDot(bool online, QWidget *parent = nullptr);

    bool isOnline() const { return m_online; }
    void setOnline(bool online);
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_online;
};

} // namespace qel
