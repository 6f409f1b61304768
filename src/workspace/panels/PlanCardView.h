#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qel {

class Capsule;
class ChatStore;
class FlowChoices;
class RoundedPanel;
struct ProductPlanPending;

// The product plan waiting for approval, as a card: its header with a "Ready" or "Needs answers"
// badge (ready once the plan may be approved: a clear plan, or every question answered), the
// summary, the architecture, the numbered build steps, each clarifying question with a text field
// or its answer choices, the assumptions and the approve button. Shows nothing while no plan
// waits. Everything comes from the chat store, and only answers go back to it; the approval itself
// is the owner's, through approveRequested(). Every text of the plan is shown as written.
class PlanCardView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlanCardView)

public:
    explicit PlanCardView(ChatStore &chat, QWidget *parent = nullptr);

    bool showsPlan() const { return m_card != nullptr; }
    // The approve button of the plan shown; nullptr without one.
    QPushButton *approveButton() const { return m_approve; }

Q_SIGNALS:
    // The approve button was pressed.
    void approveRequested();

private:
    // A question's answer control: a text field, or the choices when it offers options.
    struct AnswerControl {
        QString questionId;
        QLineEdit *field = nullptr;
        FlowChoices *choices = nullptr;
    };

    void showPlan();
    void showAnswers();
    void showApproval();
    QWidget *header(QWidget *parent);
    void showReadiness(bool ready);
    QWidget *steps(const QStringList &steps, QWidget *parent) const;
    QWidget *questions(const ProductPlanPending &plan, QWidget *parent);
    QWidget *assumptions(const QStringList &assumptions, QWidget *parent) const;
    QPushButton *approveButton(QWidget *parent);

    ChatStore &m_chat;
    RoundedPanel *m_card = nullptr;
    Capsule *m_badge = nullptr;
    QLabel *m_badgeText = nullptr;
    QPushButton *m_approve = nullptr;
    QList<AnswerControl> m_answers;
};

} // namespace qel
