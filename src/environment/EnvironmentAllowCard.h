#pragma once

#include "widgets/ElidedButton.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace qel {

class EnvironmentStore;
class OutlinedCard;
class OverflowRow;

// The permission card of the Environment panel: whether local tools are allowed for the project,
// what that means, and the buttons that allow (or re-scan and install) and refresh. Follows the
// store's permission and activity; the operations it starts run on after the card is gone.
class EnvironmentAllowCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EnvironmentAllowCard)

public:
    explicit EnvironmentAllowCard(EnvironmentStore &store, QWidget *parent = nullptr);

    ElidedButton &mainButton() const { return *m_main; }
    QPushButton &refreshButton() const { return *m_refresh; }

private:
    void showState();

    EnvironmentStore &m_store;
    OutlinedCard *m_card;
    QLabel *m_symbol;
    QLabel *m_title;
    QLabel *m_text;
    ElidedButton *m_main;
    QPushButton *m_refresh;
    OverflowRow *m_buttons = nullptr;
};

} // namespace qel
