#include "app/QELApp.h"
#include "app/QELApplication.h"
#include "app/SingleInstance.h"
#include "app/StartWaitNotice.h"
#include "common/HeapRelease.h"
#include "common/UrlOpener.h"
#include "service/APIClient.h"
#include "widgets/MessageBoxAlertPresenter.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/UnsettledUploadsRecord.h"

#include <memory>

namespace {

// Beyond the uploads' own limit, what a quit still does once they ended: the children's exits.
constexpr std::chrono::seconds kWindDownMargin{30};

} // namespace

int main(int argc, char *argv[])
{
    qel::returnFreedMemoryPromptly();
    qel::QELApplication application(argc, argv);
    qel::MessageBoxAlertPresenter alerts;
    qel::DesktopUrlOpener urls;
    // One Qel per user: a start while an earlier one still sends what its closed window left
    // waits for it, so the service keeps the newer text.
    qel::SingleInstance instance(qel::SingleInstance::userFolder(),
                                 {.waitBound = qel::APIClient::requestTimeouts().total + kWindDownMargin});
    std::unique_ptr<qel::StartWaitNotice> notice;
    std::unique_ptr<qel::QELApp> app;

    QObject::connect(&instance, &qel::SingleInstance::shownElsewhere, &instance, [] { QCoreApplication::exit(0); });
    QObject::connect(&instance, &qel::SingleInstance::waiting, &instance,
                     [&notice, &instance](qel::SingleInstance::WaitReason reason) {
                         if (!notice) {
                             notice = std::make_unique<qel::StartWaitNotice>();
                             QObject::connect(notice.get(), &qel::StartWaitNotice::quitRequested, &instance,
                                              [] { QCoreApplication::exit(0); });
                         }
                         notice->say(reason);
                         notice->show();
                     });
    QObject::connect(&instance, &qel::SingleInstance::mayStart, &instance, [&] {
        app = std::make_unique<qel::QELApp>(alerts, urls);
        // Before any window sends: what the last run gave up on may still reach the service.
        app->uploads().keepUnsettledIn(qel::UnsettledUploadsRecord::defaultPath());
        QObject::connect(app.get(), &qel::QELApp::windingDown, &instance, &qel::SingleInstance::setWindingDown);
        QObject::connect(&instance, &qel::SingleInstance::showRequested, app.get(), &qel::QELApp::showMainWindow);
        app->launch();
        // After the main window shows, so that the program never has no window.
        notice.reset();
    });
    instance.start();
    return qel::QELApplication::exec();
}
