#pragma once

#include "workspace/panels/BuildPanelModel.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qel {

class ProgressSpinner;

// The Build tab: the Run pipeline's job and status with Stop, Retry and Start, the build's facts,
// the steps with their states, and the hand-offs to Output, the chat and the repair loop. It
// draws the model it is given and asks for the actions through its signals.
class BuildPipelinePanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BuildPipelinePanel)

public:
    explicit BuildPipelinePanel(QWidget *parent = nullptr);

    void showModel(const BuildPanelModel &model);

Q_SIGNALS:
    void stopRequested();
    // Start and Retry.
    void runRequested();
    void openOutputRequested();
    void sendErrorsRequested();
    void fixRequested();

private:
    QWidget *buildHeader(QWidget *parent);
    QWidget *buildFoot(QWidget *parent);
    void showFacts(const QList<BuildPanelModel::Fact> &facts);
    void showSteps(const QList<BuildStep> &steps);

    QLabel *m_title = nullptr;
    QLabel *m_status = nullptr;
    ProgressSpinner *m_spinner = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_start = nullptr;
    QVBoxLayout *m_factRows = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_progressCaption = nullptr;
    QWidget *m_steps = nullptr;
    QVBoxLayout *m_stepRows = nullptr;
    QPushButton *m_openOutput = nullptr;
    QPushButton *m_sendErrors = nullptr;
    QPushButton *m_fix = nullptr;
    QList<BuildPanelModel::Fact> m_shownFacts;
    QList<BuildStep> m_shownSteps;
    bool m_shownOnce = false;
};

} // namespace qel
