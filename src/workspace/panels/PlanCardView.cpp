/*
 * Builds a card from the chat store's pending plan and keeps its answers, badge and approve button
 * in step with the store. A changed plan throws the card away and builds a new one; changed
 * answers or a changed busy state only update the controls in place. An answer goes from its
 * control to the store and comes back through showAnswers(), which ends in showApproval(), so the
 * badge and the button are judged on what the store holds. The member pointers are valid only
 * while a card stands, and the update methods return early without one.
 */
#include "workspace/panels/PlanCardView.h"

#include "common/PlainText.h"
#include "widgets/Capsule.h"
#include "widgets/DisabledReason.h"
#include "widgets/QELTheme.h"
#include "widgets/RoundedPanel.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/chat/ProductPlan.h"
#include "workspace/panels/FlowChoices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

constexpr int kCardPadding = 14;
constexpr int kCardSpacing = 12;
constexpr qreal kCardRadius = 12;
constexpr int kBlockPadding = 10;
constexpr qreal kBlockRadius = 8;
constexpr int kIconSize = 14;
// 11.5 points, rounded to whole pixels.
constexpr int kBodySize = 12;

const QString kApproveText = u"Approve & build"_s;
const QString kBuildingText = u"Building…"_s;

QColor withOpacity(QColor color, qreal opacity)
{
    // Scales the alpha the colour already has instead of replacing it: an opaque colour at 0.15
    // ends at 0.15, one at half alpha with 0.5 ends at 0.25.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// A text that came with the plan: wrapped, selectable, never read as markup.
QLabel *planText(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    QLabel *label = ThemedLabel::make(text, font, color, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    return ThemedLabel::make(text, QELTheme::font(9, QFont::Bold), QELTheme::muted(), parent);
}

QVBoxLayout *stack(QWidget *widget, int spacing, int padding = 0)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    return layout;
}

// A section under its caption: the widget, and the layout its content goes into.
struct Section {
    QWidget *widget;
    QVBoxLayout *layout;
};

// The parent owns the widget and the widget owns its layout, so the returned pair may be copied
// and dropped freely.
Section section(const QString &title, int spacing, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    QVBoxLayout *layout = stack(widget, spacing);
    layout->addWidget(caption(title, widget));
    return {widget, layout};
}

// A caption over a text block, e.g. the architecture.
QWidget *labeled(const QString &title, const QString &text, QWidget *parent)
{
    // Upper case here matches the other section captions, which are written in capitals:
    // "Architecture" shows as "ARCHITECTURE".
    const Section labeled = section(title.toUpper(), 3, parent);
    labeled.layout->addWidget(
        planText(text, QELTheme::font(kBodySize), withOpacity(QELTheme::text(), 0.85), labeled.widget));
    return labeled.widget;
}

} // namespace

// The store is held by reference and must outlive this view's use of it. The closing showPlan()
// covers a plan that was already waiting before the signals were connected.
PlanCardView::PlanCardView(ChatStore &chat, QWidget *parent) : QWidget(parent), m_chat(chat)
{
    stack(this, 0);
    connect(&m_chat, &ChatStore::pendingPlanChanged, this, &PlanCardView::showPlan);
    connect(&m_chat, &ChatStore::planAnswersChanged, this, &PlanCardView::showAnswers);
    connect(&m_chat, &ChatStore::busyChanged, this, &PlanCardView::showApproval);
    connect(&m_chat, &ChatStore::approvingPlanChanged, this, &PlanCardView::showApproval);
    showPlan();
}

// Replaces the whole card, since a new plan may have other sections and questions. The old
// pointers are cleared before the early return, so without a plan the view is left empty and
// showsPlan() turns false.
void PlanCardView::showPlan()
{
    if (m_card) {
        // Later: the old card's own controls may be on the stack.
        m_card->hide();
        // The layout still holds the old card until the event loop deletes it; being hidden, it
        // takes no room beside a new one.
        m_card->deleteLater();
        m_card = nullptr;
        m_badge = nullptr;
        m_badgeText = nullptr;
        m_approve = nullptr;
        // These entries point to controls inside the old card and would dangle once it is deleted.
        m_answers.clear();
    }
    const auto &plan = m_chat.pendingPlan();
    if (!plan)
        return;

    QColor border = QELTheme::accent();
    border.setAlphaF(0.35f);
    m_card = new RoundedPanel(QELTheme::panel(), kCardRadius, border, this);
    m_card->setObjectName(u"planCard"_s);
    QVBoxLayout *layout = stack(m_card, kCardSpacing, kCardPadding);
    layout->addWidget(header(m_card));
    // An empty part of the plan is left out together with its caption, so no bare heading remains.
    if (!plan->summary.isEmpty()) {
        QLabel *summary = planText(plan->summary, QELTheme::font(12), withOpacity(QELTheme::text(), 0.9), m_card);
        summary->setObjectName(u"planSummary"_s);
        layout->addWidget(summary);
    }
    if (!plan->architecture.isEmpty())
        layout->addWidget(labeled(u"Architecture"_s, plan->architecture, m_card));
    if (!plan->steps.isEmpty())
        layout->addWidget(steps(plan->steps, m_card));
    if (!plan->questions.isEmpty())
        layout->addWidget(questions(*plan, m_card));
    if (!plan->assumptions.isEmpty())
        layout->addWidget(assumptions(plan->assumptions, m_card));
    layout->addWidget(approveButton(m_card));
    // The local "layout" is the card's own; the view's outer layout has to be named through
    // "this".
    this->layout()->addWidget(m_card);
    // Runs last because it needs the badge, the answer controls and the approve button. It fills
    // in answers the store already has and, through showApproval(), gives the badge and the button
    // their first text and colours.
    showAnswers();
}

QWidget *PlanCardView::header(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(row);
    icon->setTextFormat(Qt::PlainText);
    icon->setPixmap(SymbolIcon::pixmap(u"map"_s, kIconSize, QELTheme::accent(), devicePixelRatioF()));
    layout->addWidget(icon);
    layout->addWidget(ThemedLabel::make(u"Project plan"_s, QELTheme::font(13, QFont::DemiBold), QELTheme::text(), row));
    layout->addStretch();

    // Its text and tone follow the answers (showReadiness).
    m_badge = new Capsule(QColor(), row);
    auto *badgeLayout = new QHBoxLayout(m_badge);
    badgeLayout->setContentsMargins(8, 3, 8, 3);
    m_badgeText = ThemedLabel::make(QString(), QELTheme::font(10, QFont::DemiBold), QELTheme::warning(), m_badge);
    m_badgeText->setObjectName(u"planBadge"_s);
    badgeLayout->addWidget(m_badgeText);
    layout->addWidget(m_badge);
    return row;
}

// The text and its capsule share one tone, the capsule at 15 percent of it. It needs the badge
// that header() creates, which showApproval() ensures by checking the approve button, made after
// the header.
void PlanCardView::showReadiness(bool ready)
{
    const QColor tone = ready ? QELTheme::success() : QELTheme::warning();
    m_badgeText->setText(ready ? u"Ready"_s : u"Needs answers"_s);
    ThemedLabel::style(*m_badgeText, tone);
    m_badge->setColor(withOpacity(tone, 0.15));
}

QWidget *PlanCardView::steps(const QStringList &steps, QWidget *parent) const
{
    const Section numbered = section(u"BUILD STEPS"_s, 4, parent);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        auto *row = new QWidget(numbered.widget);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        // Counts from 1 while the list counts from 0, so the first step reads "1.".
        QLabel *number = ThemedLabel::make(QString::number(i + 1) + u'.', QELTheme::font(11, QFont::DemiBold),
                                           QELTheme::accent(), row);
        number->setObjectName(u"stepNumber"_s);
        // Top alignment keeps the number beside the first line of a step that wraps; the stretch
        // of 1 on the text gives it the rest of the width.
        rowLayout->addWidget(number, 0, Qt::AlignTop);
        rowLayout->addWidget(planText(steps.at(i), QELTheme::font(kBodySize), withOpacity(QELTheme::text(), 0.88), row),
                             1, Qt::AlignTop);
        numbered.layout->addWidget(row);
    }
    return numbered.widget;
}

// Makes one block per question and records its control in m_answers, which is how showAnswers()
// later finds the control for a stored answer. The id ties the two together, so the order of the
// questions plays no part.
QWidget *PlanCardView::questions(const ProductPlanPending &plan, QWidget *parent)
{
    const Section asked = section(u"CLARIFYING QUESTIONS"_s, 10, parent);
    for (const PlanQuestion &question : plan.questions) {
        auto *block = new RoundedPanel(QELTheme::bgElevated(), kBlockRadius, QColor(), asked.widget);
        QVBoxLayout *blockLayout = stack(block, 8, kBlockPadding);
        blockLayout->addWidget(planText(question.question, QELTheme::font(12, QFont::Medium), QELTheme::text(), block));

        // Just one of the two pointers gets set below: the field without options, the choices with
        // them. showAnswers() relies on this, as it takes a null field to mean that choices exist.
        AnswerControl control{.questionId = question.id};
        // A copy for the lambdas to capture: they run long after the loop's reference to the
        // question has gone.
        const QString id = question.id;
        if (question.options.isEmpty()) {
            control.field = new QLineEdit(block);
            control.field->setPlaceholderText(u"Type your answer…"_s);
            control.field->setAccessibleName(question.question);
            control.field->setStyleSheet(u"QLineEdit { padding: 8px; }"_s);
            // Whoever set the text (keys, an assistive tool, a paste) answered; the answer shown
            // back from the store is no new one.
            connect(control.field, &QLineEdit::textChanged, this, [this, id](const QString &text) {
                // A question without an answer yields an empty string here, so an empty field on
                // it sends nothing, while emptying a field whose stored answer is "web" sends the
                // empty text. When showAnswers() sets the field, the texts are equal and the round
                // ends here.
                if (m_chat.planAnswers().value(id) != text)
                    m_chat.selectPlanAnswer(id, text);
            });
            blockLayout->addWidget(control.field);
        } else {
            control.choices = new FlowChoices(question.options, block);
            control.choices->setAccessibleName(question.question);
            connect(control.choices, &FlowChoices::chosen, this,
                    [this, id](const QString &option) { m_chat.selectPlanAnswer(id, option); });
            blockLayout->addWidget(control.choices);
        }
        m_answers.append(control);
        asked.layout->addWidget(block);
    }
    return asked.widget;
}

QWidget *PlanCardView::assumptions(const QStringList &assumptions, QWidget *parent) const
{
    const Section assumed = section(u"ASSUMPTIONS"_s, 3, parent);
    for (const QString &assumption : assumptions)
        assumed.layout->addWidget(
            planText(u"· "_s + assumption, QELTheme::font(11), QELTheme::muted(), assumed.widget));
    return assumed.widget;
}

// Leaves the text, the fill and the enabled state to showApproval(). A press is only passed on as
// approveRequested(); nothing is approved here.
QPushButton *PlanCardView::approveButton(QWidget *parent)
{
    m_approve = new QPushButton(parent);
    m_approve->setObjectName(u"approvePlan"_s);
    m_approve->setFont(QELTheme::font(12, QFont::DemiBold));
    // Black like the label's colour in the style sheet, so that both stand out on the white fill.
    m_approve->setIcon(SymbolIcon::icon(u"checkmark.seal.fill"_s, Qt::black, kIconSize));
    m_approve->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_approve->setCursor(Qt::PointingHandCursor);
    connect(m_approve, &QPushButton::clicked, this, &PlanCardView::approveRequested);
    return m_approve;
}

// Copies the store's answers into the controls. It may be called at any time, as setting a field
// to the text it was just given by the store sends nothing back.
void PlanCardView::showAnswers()
{
    if (!m_card)
        return;
    const QMap<QString, QString> &answers = m_chat.planAnswers();
    for (const AnswerControl &control : std::as_const(m_answers)) {
        const auto answer = answers.constFind(control.questionId);
        if (control.field) {
            const QString text = answer == answers.constEnd() ? QString() : *answer;
            // Only a change from elsewhere is taken, so the cursor stays where the user types.
            if (control.field->text() != text)
                control.field->setText(text);
        } else {
            // A missing answer becomes nullopt, which is kept apart from an answer that is an
            // empty string; a text field shows both as empty.
            control.choices->setSelected(answer == answers.constEnd() ? std::nullopt : std::optional(*answer));
        }
    }
    showApproval();
}

// Three things are decided separately: canApprove() sets the badge and the strength of the fill,
// the busy flags choose the label, and the store's reason decides whether the button is enabled.
// So a complete plan can read "Ready" while its button says "Building…".
void PlanCardView::showApproval()
{
    // The busy signals also come when no card stands, and the plan is dereferenced just below, so
    // both must be there.
    if (!m_approve || !m_chat.pendingPlan())
        return;
    const bool allowed = ProductPlan::canApprove(*m_chat.pendingPlan(), m_chat.planAnswers());
    showReadiness(allowed);
    const bool working = m_chat.isBusy() || m_chat.isApprovingPlan();
    const QString text = working ? kBuildingText : kApproveText;
    // Qt takes a single "&" in a button's text as a shortcut mark, which concerns "Approve &
    // build"; the accessible name gets the words unchanged.
    m_approve->setText(PlainText::actionText(text));
    m_approve->setAccessibleName(text);
    const QString off = m_chat.planApprovalOffReason();
    // An empty reason means the button is enabled; otherwise the reason is handed on with the
    // disabled state.
    DisabledReason::apply(*m_approve, off.isEmpty(), off);
    const QColor fill = allowed ? QColor(Qt::white) : withOpacity(Qt::white, 0.35);
    // The transparent border holds its pixel of space, so gaining focus only colours it and the
    // label does not shift.
    const QString look =
        u"QPushButton { background: %1; color: black; border: 1px solid transparent;"
        u" border-radius: 8px; padding: 9px 0; }"
        u"QPushButton:focus { border-color: %2; }"_s.arg(QELTheme::css(fill), QELTheme::css(QELTheme::accent()));
    // Restyling is not free, and this runs on every keystroke of an answer.
    if (m_approve->styleSheet() != look)
        m_approve->setStyleSheet(look);
}

} // namespace qel
