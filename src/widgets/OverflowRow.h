#pragma once

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QMenu;
class QToolButton;

namespace qel {

// A row of controls that keeps each control at its natural width. When the row is narrower than
// its controls, those that do not fit move, from the end of the row, into the menu of a "More"
// button at its end: a button there is an entry with the button's name, state and tooltip, a text
// an entry that only reads (followed by the buttons of a control that holds some). Fixed controls
// always stay in the row, shrinking where they can (a button whose title shortens) when nothing
// else is left to move. The owner says which controls it wants through setWanted(), never by
// showing or hiding them itself; the row shows those of them that fit.
class OverflowRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OverflowRow)

public:
    enum class Placement { Overflows, Fixed };

    // menuName: what assistive tools call the More button, naming its menu ("More toolbar
    // actions"), so that two rows' buttons are told apart.
    OverflowRow(int spacing, const QString &menuName, QWidget *parent = nullptr);

    // Wanted from the start; the row takes the control as its child.
    void addControl(QWidget *control, Placement placement = Placement::Overflows);
    // A divider before the control added next: wanted and shown with that control.
    void addDivider(QWidget *divider);
    void setWanted(QWidget *control, bool wanted);
    bool isWanted(const QWidget *control) const;

    // The wanted controls that did not fit, in row order.
    QList<QWidget *> overflowed() const;
    QToolButton &moreButton() const { return *m_more; }
    QMenu &moreMenu() const { return *m_menu; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Item {
        QWidget *widget;
        Placement placement;
        bool divider;
        bool wanted;
        bool inRow = false;
    };

    // Dividers follow the control after them.
    bool wanted(qsizetype index) const;
    int widthOf(const QWidget *widget) const;
    void refit();
    void fit();
    void fillMenu();

    QHBoxLayout *m_layout;
    QToolButton *m_more;
    QMenu *m_menu;
    QList<Item> m_items;
    bool m_fitting = false;
    bool m_tabOrdered = false;
};

} // namespace qel
