#include "app/QELApp.h"
#include "app/QELApplication.h"
#include "common/HeapRelease.h"
#include "common/UrlOpener.h"
#include "widgets/MessageBoxAlertPresenter.h"

int main(int argc, char *argv[])
{
    qel::returnFreedMemoryPromptly();
    qel::QELApplication application(argc, argv);
    qel::MessageBoxAlertPresenter alerts;
    qel::DesktopUrlOpener urls;
    qel::QELApp app(alerts, urls);
    app.launch();
    return qel::QELApplication::exec();
}
