#pragma once

#include "common/CancelToken.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace qel {

class EnvironmentAllowCard;
class EnvironmentStore;
struct EnvironmentTarget;
class SectionLabel;
class StatusDot;

// The Environment section of the side panel: whether this computer is linked to the project's
// environment, the permission card, the status line, the install plan and the detected tools.
// Keeps no state of its own: it follows the store and starts its operations. Each time it is shown
// it asks for the status again; hiding it drops that request.
class EnvironmentView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EnvironmentView)

public:
    explicit EnvironmentView(EnvironmentStore &store, QWidget *parent = nullptr);

    EnvironmentAllowCard &allowCard() const { return *m_card; }

    // What the header says under its title, and the card that stands for tools no report has
    // brought, as the permission and the link stand now.
    static QString subtitle(bool allowed, const EnvironmentTarget &target);
    struct EmptyText {
        QString title;
        QString message;
        friend bool operator==(const EmptyText &, const EmptyText &) = default;
    };
    static EmptyText emptyText(bool allowed, bool connecting);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildContent();
    // The status of the target shown, dropped when the panel hides.
    void askForStatus();
    void followTarget();
    void showTarget();
    void showOnline();
    void showStatus();
    void showPlan();
    void showTools();

    EnvironmentStore &m_store;
    QLabel *m_subtitle = nullptr;
    StatusDot *m_dot = nullptr;
    QLabel *m_onlineText = nullptr;
    EnvironmentAllowCard *m_card = nullptr;
    QLabel *m_status = nullptr;
    SectionLabel *m_planCaption = nullptr;
    QWidget *m_planRows = nullptr;
    SectionLabel *m_toolsCaption = nullptr;
    QWidget *m_toolRows = nullptr;
    QWidget *m_emptyCard = nullptr;
    CancelSlot m_shownRefresh;
};

} // namespace qel
