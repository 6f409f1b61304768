#pragma once

#include <QWidget>

class QLabel;

namespace qel {

class WorkspaceSheets;

// The question a snapshot's "Revert" asks in the history sheet before anything happens: which
// snapshot, what the revert does and how the current files are kept, with "Cancel" (focused, so
// that a stray Return reverts nothing) and "Revert".
class RevertQuestion final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RevertQuestion)

public:
    explicit RevertQuestion(const WorkspaceSheets &sheets, QWidget *parent = nullptr);

Q_SIGNALS:
    void confirmed();
    void cancelled();

protected:
    // Asked by the user's click: the safe answer takes the keys.
    void showEvent(QShowEvent *event) override;

private:
    void showAsked();

    const WorkspaceSheets &m_sheets;
    QLabel *m_title;
    QLabel *m_explanation;
    QWidget *m_cancel;
};

} // namespace qel
