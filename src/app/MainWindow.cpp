#include "app/MainWindow.h"

#include "app/AppCrashGuard.h"
#include "app/RootView.h"
#include "app/UpdateChecker.h"
#include "projects/AppState.h"
#include "service/AuthStore.h"

#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>

using namespace Qt::StringLiterals;

namespace qel {

MainWindow::MainWindow(AuthStore &auth, AppState &appState, APIClient &api, DetachedUploads &uploads,
                       AlertPresenter &alerts, UrlOpener &urls, QWidget *parent)
    : QMainWindow(parent), m_auth(auth), m_appState(appState), m_alerts(alerts), m_urls(urls),
      m_root(new RootView(auth, appState, api, uploads, urls, this))
{
    setWindowTitle(u"Qel"_s);
    setMinimumSize(minimumWindowSize);
    setCentralWidget(m_root);
    buildMenus();
    placeOnScreen();
}

QSize MainWindow::firstSize(const QSize &available)
{
    // Room for the desktop's panels and the window's frame.
    const QSize room = available * 0.92;
    return preferredWindowSize.boundedTo(room).expandedTo(minimumWindowSize);
}

void MainWindow::placeOnScreen()
{
    const QRect available = screen()->availableGeometry();
    resize(firstSize(available.size()));
    move(available.center() - rect().center());
}

// The platform's own items (settings, quit) come first; the "Qel" menu follows. Nothing opens a
// further main window.
void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(u"&File"_s);
    m_settings = file->addAction(u"Settings…"_s);
    // Spelled out: the standard key has no binding outside macOS and KDE.
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_settings->setMenuRole(QAction::PreferencesRole);
    connect(m_settings, &QAction::triggered, this, &MainWindow::settingsRequested);
    file->addSeparator();
    m_quit = file->addAction(u"Quit"_s);
    // Spelled out too: some platforms name no standard key for it.
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);
    connect(m_quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    QMenu *qel = menuBar()->addMenu(u"Qel"_s);
    m_backToProjects = qel->addAction(u"Back to Projects"_s);
    m_backToProjects->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    connect(m_backToProjects, &QAction::triggered, this, [this] { m_appState.closeProject(); });
    qel->addSeparator();
    m_signOut = qel->addAction(u"Sign Out"_s);
    connect(m_signOut, &QAction::triggered, this, [this] {
        // Only this sign-out forgets the open project, so the next sign-in starts at the list.
        m_appState.closeProject();
        m_auth.signOut();
    });
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_appeared || event->spontaneous())
        return;
    m_appeared = true;
    AppCrashGuard::install(m_alerts);
    UpdateChecker::checkInBackground(m_alerts, m_urls);
    m_auth.bootstrap();
}

} // namespace qel
