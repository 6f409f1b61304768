#pragma once

#include <QPushButton>
#include <QString>

namespace qel {

// A push button whose title shortens with "…" where its row gives it less than the whole title's
// width, instead of being cut off; while shortened, its tooltip shows the whole title (unless the
// button has a tooltip of its own). Its accessible name is the whole title. It asks for the whole
// title's width and can shrink to its symbol and "…". The title is set through setTitle(), never
// setText(), and is shown as written (an "&" is no shortcut).
class ElidedButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedButton)

public:
    explicit ElidedButton(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    // The title as drawn at the current width.
    QString shownTitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The size the button asks for while it shows that title.
    QSize sizeFor(const QString &title) const;
    void fit();

    QString m_title;
};

} // namespace qel
