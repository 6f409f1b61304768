#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace qel {

// A place in the window that a pane's view fills: the activity bar, side panel, editor pane,
// bottom pane and chat each have one, on the pane's background. The window lays the slot out and
// shows or hides it; whoever builds the pane's view puts it in with setContent(), without
// reshaping the window.
class PaneSlot final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaneSlot)

public:
    PaneSlot(const QString &name, const QColor &background, QWidget *parent = nullptr);

    // Takes the view; one that was there before is deleted.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

private:
    QVBoxLayout *m_column;
    QPointer<QWidget> m_content;
};

} // namespace qel
