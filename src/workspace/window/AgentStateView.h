#pragma once

#include <QString>
#include <QWidget>

namespace qel {

class AgentBadge;
class ElidedLabel;

// What the agents are doing, in the toolbar: while the chat works, a spinner and its phase
// ("Agent live…" without one) on a dim accent capsule; when it is idle, the badge of the agent
// and model that answered last; nothing before any agent has answered. A long phase is shortened
// (its whole text in its tooltip), so it does not push the toolbar's buttons away.
class AgentStateView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AgentStateView)

public:
    explicit AgentStateView(QWidget *parent = nullptr);

    void showState(bool busy, const QString &phase, const QString &agentName, const QString &model);

    bool showsLiveIndicator() const;
    bool showsBadge() const;
    QString liveText() const;

private:
    QWidget *m_live;
    ElidedLabel *m_phase;
    AgentBadge *m_badge;
};

} // namespace qel
