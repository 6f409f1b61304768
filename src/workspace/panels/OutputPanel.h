#pragma once

#include "workspace/run/LiveRunSession.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace qel {

class SelectAllLogs;
class SelectableLogView;

// The Output tab: a header row with the framework, the build's status, the live run's readiness
// and the counts, over the build's output text in a log view on the channel "output" (or a
// placeholder while there is nothing to show). Its owner hands it the values to show.
class OutputPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutputPanel)

public:
    struct Data {
        QString framework = {};
        QString status = {};
        QStringList logLines = {};
        QStringList errorLines = {}; // before the hint filter
        LiveRunSession::Kind liveKind = LiveRunSession::Kind::None;
        bool live = false;
    };

    explicit OutputPanel(SelectAllLogs &selectAll, QWidget *parent = nullptr);

    void showData(const Data &data);

    SelectableLogView &log() const { return *m_log; }
    bool showsPlaceholder() const;

private:
    QWidget *buildHeader();

    QLabel *m_framework = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_live = nullptr;
    QLabel *m_counts = nullptr;
    QStackedWidget *m_body;
    QLabel *m_placeholder;
    SelectableLogView *m_log;
};

} // namespace qel
