#include "app/AppLaunch.h"

#include "app/QELApp.h"
#include "app/StartWaitNotice.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/UnsettledUploadsRecord.h"

#include <QCoreApplication>
#include <QScreen>

namespace qel {

AppLaunch::AppLaunch(AlertPresenter &alerts, UrlOpener &urls, const QString &instanceFolder,
                     SingleInstance::Timing timing, QObject *parent)
    : QObject(parent), m_alerts(alerts), m_urls(urls), m_instance(new SingleInstance(instanceFolder, timing, this))
{
    connect(m_instance, &SingleInstance::shownElsewhere, this, [] { QCoreApplication::exit(0); });
    connect(m_instance, &SingleInstance::waiting, this, &AppLaunch::showWait);
    connect(m_instance, &SingleInstance::stillRunning, this, [this] {
        if (m_notice)
            m_notice->offerToOpenBeside();
    });
    connect(m_instance, &SingleInstance::mayStart, this, &AppLaunch::open);
}

AppLaunch::~AppLaunch() = default;

void AppLaunch::start()
{
    m_instance->start();
}

void AppLaunch::showWait(const SingleInstance::Wait &wait)
{
    if (!m_notice) {
        m_notice = std::make_unique<StartWaitNotice>();
        connect(m_notice.get(), &StartWaitNotice::quitRequested, this, [] { QCoreApplication::exit(0); });
        connect(m_notice.get(), &StartWaitNotice::openBesideRequested, m_instance, &SingleInstance::startBeside);
    }
    m_notice->say(wait);
    if (!m_notice->isVisible()) {
        // Where the window will open: the middle of the screen.
        m_notice->adjustSize();
        m_notice->move(m_notice->screen()->availableGeometry().center() - m_notice->rect().center());
    }
    m_notice->show();
}

void AppLaunch::open()
{
    m_app = std::make_unique<QELApp>(m_alerts, m_urls);
    // Before any window sends: what the last run gave up on may still reach the service.
    m_app->uploads().keepUnsettledIn(UnsettledUploadsRecord::defaultPath());
    connect(m_app.get(), &QELApp::windingDown, m_instance,
            [this] { m_instance->setEnding([app = m_app.get()] { return app->ending(); }); });
    connect(m_instance, &SingleInstance::showRequested, m_app.get(), &QELApp::showMainWindow);
    m_app->launch();
    // After the main window shows, so that the program never has no window.
    m_notice.reset();
}

} // namespace qel
