#pragma once

#include <QWidget>

class QLabel;

namespace qel {

// The capsule that names the agent and the model at work: "Qel Agent" when no agent is named,
// the model after a dot only when one is named.
class AgentBadge final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AgentBadge)

public:
    AgentBadge(const QString &agent, const QString &model, QWidget *parent = nullptr);

    void setAgentAndModel(const QString &agent, const QString &model);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_icon;
    QLabel *m_agent;
    QLabel *m_separator;
    QLabel *m_model;
};

} // namespace qel
