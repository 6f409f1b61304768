#include "app/AppLaunch.h"
#include "app/QELApplication.h"
#include "common/HeapRelease.h"
#include "common/UrlOpener.h"
#include "widgets/MessageBoxAlertPresenter.h"

using namespace std::chrono_literals;

namespace {

// How long a start waits for an earlier Qel that does not answer before it offers to open beside
// it: a busy one answers well within it.
constexpr std::chrono::milliseconds kNoAnswerBound = 30s;

} // namespace

int main(int argc, char *argv[])
{
    qel::returnFreedMemoryPromptly();
    qel::QELApplication application(argc, argv);
    qel::MessageBoxAlertPresenter alerts;
    qel::DesktopUrlOpener urls;
    qel::AppLaunch launch(alerts, urls, qel::SingleInstance::userFolder(), {.waitBound = kNoAnswerBound});
    launch.start();
    return qel::QELApplication::exec();
}
