#pragma once

#include "app/SingleInstance.h"

#include <QObject>

#include <memory>

namespace qel {

class AlertPresenter;
class QELApp;
class StartWaitNotice;
class UrlOpener;

// The program's start, as main() makes it: one Qel per user (SingleInstance); while an earlier one
// still runs, the notice of the wait for it; then the application, which later starts bring to the
// front and which tells them, as it ends, what it still sends. The alerts and the URL opener must
// outlive it.
class AppLaunch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppLaunch)

public:
    AppLaunch(AlertPresenter &alerts, UrlOpener &urls, const QString &instanceFolder, SingleInstance::Timing timing,
              QObject *parent = nullptr);
    ~AppLaunch() override;

    void start();
    // Absent until this start may open.
    QELApp *app() const { return m_app.get(); }

private:
    void showWait(const SingleInstance::Wait &wait);
    void open();

    AlertPresenter &m_alerts;
    UrlOpener &m_urls;
    SingleInstance *m_instance;
    std::unique_ptr<StartWaitNotice> m_notice;
    std::unique_ptr<QELApp> m_app;
};

} // namespace qel
