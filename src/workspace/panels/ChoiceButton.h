#pragma once

#include <QAbstractButton>

namespace qel {

// One answer choice of a plan question: a mark (a filled check when selected, an empty circle
// otherwise) and the option's text, wrapped, on a rounded row that fills the width. The text is
// drawn as written. A radio button to assistive tools, but picking it (a click, a key, or the
// tools' toggle) only reports picked(): the owner sets the selection from the answer it keeps.
class ChoiceButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChoiceButton)

public:
    explicit ChoiceButton(const QString &option, QWidget *parent = nullptr);

    const QString &option() const { return m_option; }
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void picked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}

private:
    // The rectangle the wrapped text takes in a row of that width.
    QRect textRect(int width) const;

    const QString m_option;
    bool m_settingSelection = false;
};

} // namespace qel
