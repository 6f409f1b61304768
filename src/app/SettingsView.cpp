#include "app/SettingsView.h"

#include "service/AppConfig.h"
#include "service/AuthStore.h"
#include "widgets/ColorDot.h"
#include "widgets/QELTheme.h"
#include "widgets/ThemedLabel.h"

#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTime>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

constexpr int kFormWidth = 420;
constexpr int kFormHeight = 360;

QFormLayout *sectionForm(QGroupBox *section)
{
    auto *form = new QFormLayout(section);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return form;
}

// A value at the trailing edge of its row.
QWidget *trailing(QWidget *value)
{
    auto *cell = new QWidget;
    auto *row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(value);
    return cell;
}

// A window of its own for assistive tools too, as the main window is: a plain widget is read as a
// filler inside something else.
QAccessibleInterface *makeSettingsAccessible(const QString &className, QObject *object)
{
    auto *view = qobject_cast<SettingsView *>(object);
    return view && className == QLatin1StringView(SettingsView::staticMetaObject.className())
               ? new QAccessibleWidget(view, QAccessible::Window)
               : nullptr;
}

} // namespace

SettingsView::SettingsView(AuthStore &auth, QWidget *parent) : QWidget(parent), m_auth(auth)
{
    QAccessible::installFactory(&makeSettingsAccessible);
    setWindowTitle(u"Settings"_s);
    QELTheme::fillBackground(*this, QELTheme::bg());

    auto *form = new QWidget(this);
    form->setFixedSize(kFormWidth, kFormHeight);
    auto *sections = new QVBoxLayout(form);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->addWidget(buildAccount(form));
    sections->addWidget(buildConnection(form));
    sections->addWidget(buildAbout(form));
    sections->addStretch();

    auto *frame = new QVBoxLayout(this);
    frame->addWidget(form);
    frame->setSizeConstraint(QLayout::SetFixedSize);

    // A window of its own: closed like one, with Escape or Control+W.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }

    connect(&m_auth, &AuthStore::emailChanged, this, &SettingsView::showAccount);
    connect(&m_auth, &AuthStore::isAuthenticatedChanged, this, &SettingsView::showAccount);
    // Signed out, the account it shows is gone: the sign-in page is what the user needs, and the
    // window opens again with nothing of that session, a test still running included.
    connect(&m_auth, &AuthStore::isAuthenticatedChanged, this, [this] {
        if (m_auth.isAuthenticated())
            return;
        m_tests.invalidate();
        m_testResult->clear();
        close();
    });
    connect(&m_auth, &AuthStore::apiReachableChanged, this, &SettingsView::showReachability);
    showAccount();
    showReachability();
}

QColor SettingsView::systemGreen()
{
    return QColor(52, 199, 89);
}

QColor SettingsView::systemRed()
{
    return QColor(255, 59, 48);
}

QColor SettingsView::systemGray()
{
    return QColor(142, 142, 147);
}

QLabel *SettingsView::secondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    ThemedLabel::style(*label, QELTheme::muted());
    label->setText(text);
    return label;
}

QWidget *SettingsView::buildAccount(QWidget *parent)
{
    auto *section = new QGroupBox(u"Account"_s, parent);
    m_email = secondaryLabel(QString(), section);
    m_email->setObjectName(u"email"_s);
    m_signOut = new QPushButton(u"Sign Out"_s, section);
    m_signOut->setObjectName(u"signOut"_s);
    QPalette destructive = m_signOut->palette();
    destructive.setColor(QPalette::ButtonText, systemRed());
    m_signOut->setPalette(destructive);
    connect(m_signOut, &QPushButton::clicked, this, [this] { m_auth.signOut(); });

    QFormLayout *form = sectionForm(section);
    form->addRow(u"Signed in as"_s, trailing(m_email));
    form->addRow(m_signOut);
    return section;
}

QWidget *SettingsView::buildConnection(QWidget *parent)
{
    auto *section = new QGroupBox(u"Connection"_s, parent);
    QLabel *api = secondaryLabel(AppConfig::apiBase(), section);
    api->setObjectName(u"api"_s);
    QFont caption = api->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    api->setFont(caption);
    api->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto *status = new QWidget(section);
    m_statusDot = new ColorDot(8, systemGray(), status);
    m_statusWord = secondaryLabel(QString(), status);
    m_statusWord->setObjectName(u"reachability"_s);
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    statusRow->addStretch();
    statusRow->addWidget(m_statusDot, 0, Qt::AlignVCenter);
    statusRow->addWidget(m_statusWord, 0, Qt::AlignVCenter);

    auto *test = new QPushButton(u"Test connection"_s, section);
    test->setObjectName(u"testConnection"_s);
    // The first key goes to what changes nothing: a Space or Return meant for elsewhere must not
    // sign the user out.
    test->setFocus(Qt::OtherFocusReason);
    connect(test, &QPushButton::clicked, this, &SettingsView::testConnection);
    m_testResult = secondaryLabel(QString(), section);
    m_testResult->setObjectName(u"testResult"_s);
    m_testResult->setWordWrap(true);

    QFormLayout *form = sectionForm(section);
    form->addRow(u"API"_s, trailing(api));
    form->addRow(u"Status"_s, status);
    form->addRow(test, m_testResult);
    return section;
}

QWidget *SettingsView::buildAbout(QWidget *parent)
{
    auto *section = new QGroupBox(u"About"_s, parent);
    auto *version = new QLabel(AppConfig::appVersion(), section);
    version->setObjectName(u"version"_s);
    QFormLayout *form = sectionForm(section);
    form->addRow(u"Version"_s, trailing(version));
    return section;
}

void SettingsView::showAccount()
{
    // A session that ended by itself keeps its address for the sign-in page; nobody is signed in.
    const bool signedIn = m_auth.isAuthenticated() && !m_auth.email().isEmpty();
    m_email->setText(signedIn ? m_auth.email() : u"—"_s);
    m_signOut->setVisible(m_auth.isAuthenticated());
}

// The status row alone shows nothing new when the answer is the one it had: the result names the
// time the test ended.
QCoro::Task<> SettingsView::testConnection()
{
    const RequestGuard guard(this, m_tests);
    m_testResult->setText(u"Testing…"_s);
    QCoro::Task<> probe = m_auth.probeAPI();
    co_await std::move(probe);
    if (!guard.isCurrent())
        co_return;
    const QString time = QTime::currentTime().toString(u"HH:mm:ss"_s);
    m_testResult->setText(m_auth.apiReachable().value_or(false) ? u"The service answered at %1."_s.arg(time)
                                                                : u"No answer from the service at %1."_s.arg(time));
}

void SettingsView::showReachability()
{
    const std::optional<bool> reachable = m_auth.apiReachable();
    m_statusDot->setColor(!reachable ? systemGray() : *reachable ? systemGreen() : systemRed());
    m_statusWord->setText(!reachable ? u"Unknown"_s : *reachable ? u"Reachable"_s : u"Unreachable"_s);
}

} // namespace qel
