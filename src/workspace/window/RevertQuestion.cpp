/*
 * Shows a question about one snapshot with two answers, and decides nothing itself. The question
 * is read from the sheets object whenever its asked snapshot changes, and the buttons just pass
 * the answer on as the cancelled and confirmed signals. Whoever listens to those does the revert
 * or withdraws the question.
 */
#include "workspace/window/RevertQuestion.h"

#include "widgets/QELTheme.h"
#include "widgets/ThemedLabel.h"
#include "workspace/orchestration/SheetRules.h"
#include "workspace/orchestration/WorkspaceSheets.h"
#include "workspace/window/SheetButton.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace qel {

RevertQuestion::RevertQuestion(const WorkspaceSheets &sheets, QWidget *parent)
    : QWidget(parent), m_sheets(sheets),
      m_title(ThemedLabel::make({}, QELTheme::font(13, QFont::DemiBold), QELTheme::text(), this)),
      m_explanation(ThemedLabel::make({}, QELTheme::font(12), QELTheme::muted(), this))
{
    setObjectName(u"revertQuestion"_s);
    m_title->setObjectName(u"revertQuestionTitle"_s);
    m_title->setWordWrap(true);
    m_explanation->setObjectName(u"revertQuestionText"_s);
    m_explanation->setWordWrap(true);

    QPushButton *cancel = SheetButton::plain(u"Cancel"_s, this);
    cancel->setObjectName(u"cancelRevert"_s);
    QPushButton *revert = SheetButton::prominent(u"Revert"_s, QELTheme::warning(), this);
    revert->setObjectName(u"confirmRevert"_s);
    // Kept as a member because showEvent gives this button the focus.
    m_cancel = cancel;
    connect(cancel, &QPushButton::clicked, this, &RevertQuestion::cancelled);
    connect(revert, &QPushButton::clicked, this, &RevertQuestion::confirmed);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(revert);
    auto *column = new QVBoxLayout(this);
    // The sheet's own spacing sets the question apart; its text needs every other line of room.
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(10);
    column->addWidget(m_title);
    column->addWidget(m_explanation);
    column->addLayout(buttons);
    column->addStretch(1);

    // The signal reports later changes only, so the call after it fills the labels for a question
    // that is already open at construction.
    connect(&sheets, &WorkspaceSheets::revertAskedChanged, this, &RevertQuestion::showAsked);
    showAsked();
}

// Both texts come from the same optional. With nothing asked they become empty strings, so an
// answered question leaves no old snapshot name behind for the next one.
void RevertQuestion::showAsked()
{
    const std::optional<ProjectSnapshotMeta> &asked = m_sheets.revertAsked();
    m_title->setText(asked ? SheetRules::revertQuestion(*asked) : QString());
    m_explanation->setText(asked ? SheetRules::revertExplanation(*asked, m_sheets.revertOutlook()) : QString());
}

// The focus is set at each show and not once in the constructor: a question asked a second time
// starts on Cancel again, wherever the focus was left before.
void RevertQuestion::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_cancel->setFocus(Qt::OtherFocusReason);
}

} // namespace qel
