/*
 * Stacks one button per option, forwards a pick as the option's text and marks buttons only when
 * the owner says so.
 */
#include "workspace/panels/FlowChoices.h"

#include "workspace/panels/ChoiceButton.h"

#include <QVBoxLayout>

namespace qel {

namespace {

constexpr int kSpacing = 6;

} // namespace

FlowChoices::FlowChoices(const QStringList &options, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    for (const QString &option : options) {
        auto *button = new ChoiceButton(option, this);
        // The option is captured by value, as the list may be gone by the time of a pick.
        connect(button, &ChoiceButton::picked, this, [this, option] { Q_EMIT chosen(option); });
        layout->addWidget(button);
        m_buttons.append(button);
    }
}

void FlowChoices::setSelected(const std::optional<QString> &selected)
{
    // Every button is set, so the old mark goes as the new one comes; equal options are marked
    // together. This emits no chosen signal, because a button doesn't report a selection set by
    // its owner.
    for (ChoiceButton *button : std::as_const(m_buttons))
        button->setSelected(selected && *selected == button->option());
}

} // namespace qel
