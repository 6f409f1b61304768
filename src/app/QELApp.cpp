#include "app/QELApp.h"

#include "app/AppCrashGuard.h"
#include "app/HeldTextsAtQuit.h"
#include "app/MainWindow.h"
#include "app/RootView.h"
#include "app/SettingsView.h"
#include "common/ChildProcess.h"
#include "common/ProcessExits.h"
#include "common/SignalWait.h"
#include "common/StrayReaper.h"
#include "environment/ProcessSupervisor.h"
#include "projects/AppState.h"
#include "service/APIClient.h"
#include "service/AuthStore.h"
#include "widgets/AlertPresenter.h"
#include "widgets/FocusRing.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/run/BuildProcessKillSwitch.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// How long the program's processes get at quit to end by themselves before they are killed.
constexpr std::chrono::milliseconds kQuitGrace{1500};
// How long the wind-down waits at most for the children's exits, which come soon after the kill
// even on a busy machine: only a child the kill cannot end (stuck in the kernel) is given up on.
constexpr std::chrono::milliseconds kExitBound{10'000};
// How long the wind-down lets the event loop run dry once the children have gone.
constexpr std::chrono::milliseconds kIdleBound{1000};

} // namespace

QELApp::QELApp(AlertPresenter &alerts, UrlOpener &urls, QObject *parent)
    : QObject(parent), m_alerts(alerts), m_auth(new AuthStore(this)), m_appState(new AppState(this)),
      m_uploads(new DetachedUploads(APIClient::shared(), this)), m_focusRing(new FocusRing(this)),
      m_window(std::make_unique<MainWindow>(*m_auth, *m_appState, APIClient::shared(), *m_uploads, alerts, urls))
{
    connect(m_window.get(), &MainWindow::settingsRequested, this, &QELApp::showSettings);
    connect(m_auth, &AuthStore::sessionNotRemembered, this, &QELApp::saySessionNotRemembered);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QELApp::willTerminate);
    connect(m_appState, &AppState::selectedProjectChanged, this, &QELApp::rememberTitle);
    // Every quit passes here: the menu's, the last window's and the session's end.
    qApp->installEventFilter(this);
}

QELApp::~QELApp() = default;

void QELApp::launch()
{
    // A process that leaves its group or session is re-parented here, not to init, so a Stop and
    // the quit still end it.
    StrayReaper::adoptOrphans();
    AppCrashGuard::install(m_alerts);
    m_window->show();
}

void QELApp::showSettings()
{
    if (!m_settings) {
        m_settings = std::make_unique<SettingsView>(*m_auth);
        // Closing the main window alone ends the application.
        m_settings->setAttribute(Qt::WA_QuitOnClose, false);
    }
    // Where the main window is now: it may have moved or shrunk since.
    placeOverMainWindow(*m_settings);
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void QELApp::showMainWindow()
{
    if (m_windingDown)
        return;
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool QELApp::eventFilter(QObject *watched, QEvent *event)
{
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (key && m_window
        && QKeySequence(static_cast<QKeyEvent *>(event)->keyCombination()) == m_window->quitAction().shortcut()) {
        // Asked for as a key press rather than the menu's shortcut, which a window tied to the main
        // window (Settings) would trigger too: the key press comes here next.
        if (event->type() == QEvent::ShortcutOverride)
            event->accept();
        else
            quitFromAnyWindow();
        return true;
    }
    if (event->type() != QEvent::Quit || watched != qApp || m_mayQuit)
        return QObject::eventFilter(watched, event);
    if (!m_windingDown) {
        m_windingDown = true;
        Q_EMIT windingDown();
        windDownThenQuit();
    }
    return true;
}

// The menu's Quit shortcut reaches only the main window while nothing is over it: from a sheet over
// it, a message or the settings window the key press arrives here. The sheet closes first, as a
// user would close it, then the application quits the way the menu's Quit does.
void QELApp::quitFromAnyWindow()
{
    if (QWidget *sheet = QApplication::activeModalWidget())
        sheet->close();
    QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
}

// Every wait of the work that ends here resumes while the event loop still turns, so no task is
// left suspended when the program ends.
QCoro::Task<> QELApp::windDownThenQuit()
{
    const QPointer<QELApp> self(this);
    hideWindows();
    m_auth->windDown();
    // An open workspace hands over what it has not sent yet as it goes, and its work with it.
    m_window->rootView().closeForQuit();
    BuildProcessKillSwitch::shared().requestCancel();
    ChildProcess::endEvery(kQuitGrace);
    const std::chrono::milliseconds uploadsBound = APIClient::requestTimeouts().total;
    m_windDownBound = QDeadlineTimer(uploadsBound + kQuitGrace + kExitBound);
    co_await m_uploads->finish(uploadsBound);
    if (!self)
        co_return;
    if (!m_uploads->textsHeldAtClose().isEmpty())
        m_windDownBound.reset();
    co_await keepHeldTextsAtQuit(*m_uploads, m_alerts);
    if (!self)
        co_return;
    m_windDownBound = QDeadlineTimer(kQuitGrace + kExitBound);
    co_await childrenGone();
    if (!self)
        co_return;
    m_mayQuit = true;
    QCoreApplication::quit();
}

QCoro::Task<> QELApp::childrenGone()
{
    const QDeadlineTimer deadline(kQuitGrace + kExitBound);
    while (ChildProcess::anyRunning() && !deadline.hasExpired()) {
        // Each exit wakes the wait itself; Qt collects it in the same turn of the loop.
        ProcessExits children;
        for (const qint64 pid : ChildProcess::waitedForPids())
            children.watch(pid);
        co_await children.waitForAll(deadline);
        co_await waitForSignal(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                               kIdleBound);
    }
    // What their exits and the cancels resumed runs before the loop would next sleep.
    for (int turn = 0; turn < 2; ++turn)
        co_await waitForSignal(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                               kIdleBound);
}

// Centred over the main window and wholly inside it, at its smallest size too, and tied to it, so
// that a window manager keeps it there rather than centring it on the screen. Where the main
// window lies partly off its screen, the screen's edge wins.
void QELApp::placeOverMainWindow(QWidget &window) const
{
    window.adjustSize();
    window.winId();
    window.windowHandle()->setTransientParent(m_window->windowHandle());
    QRect placed(QPoint(), window.size());
    placed.moveCenter(m_window->frameGeometry().center());
    for (const QRect &bounds : {m_window->frameGeometry(), m_window->screen()->availableGeometry()}) {
        placed.moveLeft(qBound(bounds.left(), placed.left(), qMax(bounds.left(), bounds.right() + 1 - placed.width())));
        placed.moveTop(qBound(bounds.top(), placed.top(), qMax(bounds.top(), bounds.bottom() + 1 - placed.height())));
    }
    window.move(placed.topLeft());
}

void QELApp::saySessionNotRemembered()
{
    m_alerts.present({.message = u"This session will not be remembered on this computer."_s,
                      .informativeText = u"The keyring did not keep it: it may be locked, or its password prompt was "
                                         u"cancelled. It is not asked again while Qel runs, and Qel asks you to sign "
                                         u"in again the next time it starts."_s,
                      .buttons = {u"OK"_s}});
}

void QELApp::hideWindows()
{
    m_window->hide();
    if (m_settings)
        m_settings->hide();
    // The alerts go with the windows, answered with no button: one left open would keep the program.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox *>(window) && window->isVisible())
            window->close();
    }
}

void QELApp::rememberTitle()
{
    if (const std::optional<ProjectItem> &project = m_appState->selectedProject())
        m_titles.insert(project->id(), project->title());
}

SingleInstance::Ending QELApp::ending() const
{
    SingleInstance::Ending ending;
    for (const QString &project : m_uploads->pendingProjects())
        ending.sending.append(m_titles.value(project, project));
    if (m_windDownBound)
        ending.within =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_windDownBound->remainingTimeAsDuration());
    return ending;
}

void QELApp::willTerminate()
{
    ProcessSupervisor::shared().stopAll();
    ChildProcess::endAllAtExit(kQuitGrace);
}

} // namespace qel
