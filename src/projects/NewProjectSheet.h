#pragma once

#include <QDialog>
#include <QString>

#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace qel {

class ProgressSpinner;
class ProjectsStore;

// Where the user describes a new app: the description, an optional title, the progress and the
// messages of the store's creation. Closing only hides it, so a later opening shows what was
// typed; nothing closes it while a creation runs. The create button asks the owner to create
// (createRequested); the sheet never calls the store. The description box has the keyboard
// focus whenever the sheet opens and again after a creation that failed, so what the user types
// next lands there. After the service gave a project an unusable id, create stays off until the
// description or the title changes.
class NewProjectSheet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NewProjectSheet)

public:
    static constexpr int minimumEditorHeight = 120;
    static constexpr int maximumEditorHeight = 180;

    explicit NewProjectSheet(const ProjectsStore &store, QWidget *parent = nullptr);

    QString prompt() const;
    QString titleHint() const;
    void clearInputs();

    // Every way of dismissing the sheet (Escape, its buttons, the window's close) ends here.
    void reject() override;

Q_SIGNALS:
    void createRequested();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildForm();
    QWidget *buildFooter();

    void showCreating();
    void focusDescriptionWhenIdle();
    void showErrorLine();
    void updateCreateEnabled();
    void holdRefusedInputs();
    void fitEditorHeight();

    const ProjectsStore &m_store;
    QToolButton *m_close = nullptr;
    QPlainTextEdit *m_prompt = nullptr;
    QLineEdit *m_titleHint = nullptr;
    QWidget *m_progressRow = nullptr;
    ProgressSpinner *m_spinner = nullptr;
    QLabel *m_phase = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_create = nullptr;
    // The description and title of the request whose project could not be opened.
    std::optional<std::pair<QString, QString>> m_refusedInputs;
    // Opened by a key still held down: its repeats are not the user's typing.
    bool m_openingKeyHeld = false;
};

} // namespace qel
