#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace qel {

class ChoiceButton;

// The answer choices of one plan question: one full-width row per option, in order, the option
// whose text equals the selected answer marked. Picking a row reports its text; the selection
// itself changes only through setSelected, so a row picked again stays picked.
class FlowChoices final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlowChoices)

public:
    explicit FlowChoices(const QStringList &options, QWidget *parent = nullptr);

    // No option is marked without an answer.
    void setSelected(const std::optional<QString> &selected);
    const QList<ChoiceButton *> &buttons() const { return m_buttons; }

Q_SIGNALS:
    void chosen(const QString &option);

private:
    QList<ChoiceButton *> m_buttons;
};

} // namespace qel
