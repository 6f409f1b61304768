/*
 * Builds the sign-in page and keeps it in step with the session store. The constructor lays out
 * the card from top to bottom, then connects the store's signals to the show functions, which read
 * the store afresh instead of taking values from the signal. What the user types travels the other
 * way: edits re-evaluate the button, and submit() hands both boxes to the store, whose signals
 * bring back progress and messages. Showing the page probes the service and decides whether a box
 * gets the focus or the keys are held first.
 */
#include "projects/LoginView.h"

#include "service/AppConfig.h"
#include "service/AuthStore.h"
#include "widgets/ColorDot.h"
#include "widgets/DisabledReason.h"
#include "widgets/ProgressSpinner.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// The inner width of the card, on which the status line also relies: its text may take 380 - 11 -
// 8 = 361 pixels beside the icon.
constexpr int kCardContentWidth = 380;
constexpr int kCardPadding = 28;
constexpr int kCardRadius = 16;
constexpr int kStatusIconSize = 11;
constexpr int kSubmitPadding = 11;
constexpr int kStatusSpacing = 8;

// The rounded, outlined card behind the form; the view paints its shadow.
class Card final : public QWidget
{
public:
    explicit Card(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A one pixel pen is centred on its path, so the path runs half a pixel inside the edge.
        // Without the inset half of the outline would fall outside the widget and be cut off.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = QELTheme::bgElevated();
        // Slightly translucent, so the wash and shadow painted by the view show through a little.
        fill.setAlphaF(0.95f);
        painter.setBrush(fill);
        painter.setPen(QPen(QELTheme::border(), 1));
        painter.drawRoundedRect(shape, kCardRadius, kCardRadius);
    }
};

// Blanks and tabs count as white space here; line breaks do not.
QString trimmedOfBlanks(const QString &text)
{
    // A tab is a control character, not a space separator, so it is named separately. The
    // separator category also covers blanks such as the no-break space.
    const auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    // Text of blanks alone moves start up to end, the second loop then does nothing and the result
    // is empty. For two blanks, "a" and one blank, start becomes 2 and end 3, which leaves one
    // character.
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start);
}

// Takes the colour by value, so the caller's colour keeps its alpha.
QColor withAlpha(QColor color, float alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// The colour of `top` laid over the opaque `bottom`.
QColor over(const QColor &top, const QColor &bottom)
{
    // Mixes channel by channel and returns a colour with full alpha; the alpha of the lower colour
    // is not looked at. White at 0.05 over a channel of 0.1 gives 1 * 0.05 + 0.1 * 0.95 = 0.145.
    const float alpha = top.alphaF();
    const auto mix = [alpha](float upper, float lower) { return upper * alpha + lower * (1 - alpha); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()));
}

} // namespace

// Whether the page came by itself is settled here, once: it took the place of work and the store
// still has an address. Later changes of the store's address do not alter it.
LoginView::LoginView(AuthStore &auth, Replaced replaced, QWidget *parent)
    : QWidget(parent), m_auth(auth), m_cameByItself(replaced == Replaced::Work && !auth.email().isEmpty()),
      m_cardShadow({.color = QColor::fromRgbF(0, 0, 0, 0.35f),
                    .blurRadius = 28,
                    .offset = QPoint(0, 12),
                    .cornerRadius = kCardRadius})
{
    // Its backdrop covers it whole, so the window need not fill it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Holds the focus itself, so that no box has it until it is handed on.
    setFocusPolicy(Qt::ClickFocus);

    QLabel *footer = ThemedLabel::make(u"v"_s + AppConfig::appVersion(), QELTheme::font(11), QELTheme::faint(), this);
    footer->setObjectName(u"version"_s);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 16);
    stack->setSpacing(0);
    // This stretch and the one after the card share the spare height, which centres the card in
    // the space above the version.
    stack->addStretch();
    stack->addWidget(buildCard(), 0, Qt::AlignHCenter);
    stack->addStretch();
    stack->addWidget(footer, 0, Qt::AlignHCenter);

    // The status text and its error flag are announced separately, yet both lead to showStatus(),
    // which reads the two together. Whichever signal comes last leaves text, icon and colour
    // matching.
    connect(&m_auth, &AuthStore::apiReachableChanged, this, &LoginView::showReachability);
    connect(&m_auth, &AuthStore::busyChanged, this, &LoginView::showBusy);
    connect(&m_auth, &AuthStore::statusChanged, this, &LoginView::showStatus);
    connect(&m_auth, &AuthStore::statusIsErrorChanged, this, &LoginView::showStatus);
    // A session that ended by itself keeps its address (a sign-out keeps none).
    m_email->setText(m_auth.email());
    // The signals report later changes, so the present state is shown by hand once. These calls
    // need the widgets made by buildCard() and must stay after it.
    showReachability();
    showBusy();
    showStatus();
}

QWidget *LoginView::buildCard()
{
    auto *card = new Card(this);
    // Kept for paintEvent(), which places the shadow by the card's geometry.
    m_card = card;
    card->setObjectName(u"card"_s);
    // 380 of content and 28 of padding on both sides make 436 pixels.
    card->setFixedWidth(kCardContentWidth + 2 * kCardPadding);

    // The account is the service's, whatever address this build talks to.
    QLabel *hint = ThemedLabel::make(u"Use the same email and password as on the Qel website"_s, QELTheme::font(11),
                                     withAlpha(QELTheme::muted(), QELTheme::muted().alphaF() * 0.85f), card);
    hint->setObjectName(u"hint"_s);
    hint->setWordWrap(true);

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    column->setSpacing(22);
    column->addWidget(buildHeader(card));
    column->addWidget(buildBadge(card));
    column->addWidget(buildForm(card));
    column->addWidget(hint);

    // Made empty and hidden, so it takes no room in the column until holdKeys() fills and shows
    // it.
    m_holdHint = ThemedLabel::make(QString(), QELTheme::font(11), QELTheme::accent(), card);
    m_holdHint->setObjectName(u"keyHoldHint"_s);
    m_holdHint->setWordWrap(true);
    m_holdHint->hide();
    column->addWidget(m_holdHint);
    return card;
}

QWidget *LoginView::buildHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(ThemedLabel::make(u"Qel"_s, QELTheme::display(), QELTheme::text(), header));
    column->addWidget(ThemedLabel::make(u"Professional software engineering on your computer"_s, QELTheme::font(13),
                                        QELTheme::muted(), header));
    return header;
}

// Dot and text start neutral; showReachability() gives them their first real state before the
// constructor ends.
QWidget *LoginView::buildBadge(QWidget *parent)
{
    auto *badge = new QWidget(parent);
    m_badgeDot = new ColorDot(7, QELTheme::muted(), badge);
    m_badgeText = ThemedLabel::make(QString(), QELTheme::font(11), QELTheme::muted(), badge);
    m_badgeText->setObjectName(u"connection"_s);
    auto *row = new QHBoxLayout(badge);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_badgeDot, 0, Qt::AlignVCenter);
    row->addWidget(m_badgeText, 0, Qt::AlignVCenter);
    row->addStretch();
    return badge;
}

// Creates both boxes before the connections below, whose slots read the two of them together.
QWidget *LoginView::buildForm(QWidget *parent)
{
    auto *form = new QWidget(parent);
    m_email = buildField(u"Email"_s, false, form);
    m_email->setObjectName(u"email"_s);
    m_password = buildField(u"Password"_s, true, form);
    m_password->setObjectName(u"password"_s);

    m_submit = new QPushButton(form);
    m_submit->setObjectName(u"submit"_s);
    m_submit->setCursor(Qt::PointingHandCursor);
    m_submit->setStyleSheet(
        u"QPushButton#submit { background: white; border: none; border-radius: 8px; }"
        u"QPushButton#submit:disabled { background: %1; }"_s.arg(QELTheme::css(QColor::fromRgbF(1, 1, 1, 0.35f))));
    // The button has no text of its own: spinner and label are child widgets laid out on its face.
    // That is why showBusy() has to set the accessible name as well.
    m_submitSpinner = new ProgressSpinner(12, Qt::black, m_submit);
    m_submitText = ThemedLabel::make(QString(), QELTheme::font(13, QFont::DemiBold), Qt::black, m_submit);
    ThemedLabel::keepColor(*m_submitText, Qt::black);
    auto *label = new QHBoxLayout(m_submit);
    label->setContentsMargins(0, kSubmitPadding, 0, kSubmitPadding);
    label->setSpacing(8);
    // The stretches on both sides centre spinner and text as one group. While the spinner is
    // hidden it takes no room, and the text is centred alone.
    label->addStretch();
    label->addWidget(m_submitSpinner, 0, Qt::AlignVCenter);
    label->addWidget(m_submitText, 0, Qt::AlignVCenter);
    label->addStretch();
    // The face lies on the button, so the button takes its height from it.
    m_submit->setFixedHeight(label->sizeHint().height());

    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(m_email);
    column->addWidget(m_password);
    column->addWidget(m_submit);
    column->addWidget(buildStatusRow(form));

    connect(m_email, &QLineEdit::textChanged, this, &LoginView::updateSubmitEnabled);
    connect(m_password, &QLineEdit::textChanged, this, &LoginView::updateSubmitEnabled);
    // Return in the e-mail box moves on to the password; Return there signs in.
    connect(m_email, &QLineEdit::returnPressed, this, [this] { m_password->setFocus(Qt::TabFocusReason); });
    connect(m_password, &QLineEdit::returnPressed, this, &LoginView::submit);
    connect(m_submit, &QPushButton::clicked, this, &LoginView::submit);
    return form;
}

QWidget *LoginView::buildStatusRow(QWidget *parent)
{
    m_statusRow = new QWidget(parent);
    m_statusRow->setObjectName(u"statusRow"_s);
    m_statusIcon = new QLabel(m_statusRow);
    m_statusText = ThemedLabel::make(QString(), QELTheme::font(11), QELTheme::muted(), m_statusRow);
    m_statusText->setObjectName(u"status"_s);
    auto *row = new QHBoxLayout(m_statusRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kStatusSpacing);
    row->addStretch();
    // Aligned to the top, so the icon stays beside the first line when the text wraps.
    row->addWidget(m_statusIcon, 0, Qt::AlignTop);
    row->addWidget(m_statusText, 0, Qt::AlignTop);
    row->addStretch();
    return m_statusRow;
}

QLineEdit *LoginView::buildField(const QString &title, bool secure, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(title);
    field->setAccessibleName(title);
    field->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
    // Asks an on-screen keyboard for address characters and no automatic capital at the start.
    if (!secure)
        field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhEmailCharactersOnly);
    // One point of outline and ten of padding make the eleven around the entry.
    field->setStyleSheet(u"QLineEdit { background: %1; border: 1px solid %2; border-radius: 8px; padding: 10px; }"
                         u"QLineEdit:focus { border-color: %3; }"_s.arg(
                             QELTheme::css(QELTheme::inputFill()), QELTheme::css(QELTheme::border()),
                             QELTheme::css(withAlpha(QELTheme::accent(), 0.55f))));
    return field;
}

// The address is judged without its outer blanks, the password as it stands: a password of spaces
// counts as filled in, an address of spaces does not.
bool LoginView::canSubmit() const
{
    return !m_auth.busy() && !trimmedOfBlanks(m_email->text()).isEmpty() && !m_password->text().isEmpty();
}

// The outer white space of the address is dropped, while the password goes over unchanged because
// blanks may belong to it. The outcome is not awaited here; it arrives through the store's
// signals.
void LoginView::submit()
{
    // The store lower-cases the address; the letters are passed as typed.
    m_auth.signIn(m_email->text().trimmed(), m_password->text());
}

// QUrl reads a text without a scheme as a path, which leaves the host empty. Then the configured
// text is returned whole, so the badge still names something.
QString LoginView::serviceHost()
{
    const QString base = AppConfig::apiBase();
    const QUrl url(base);
    return url.isValid() && !url.host().isEmpty() ? url.host() : base;
}

// The widget is marked as painting itself opaquely, so this must cover the full rectangle with
// opaque colour; over() makes the tinted stops opaque for that reason. The shadow goes on after
// the wash, and the card, being a child, is drawn on top of both.
void LoginView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The faint wash laid over the background, as one opaque fill.
    QLinearGradient wash(rect().topLeft(), rect().bottomRight());
    wash.setColorAt(0, over(QColor::fromRgbF(1, 1, 1, 0.05f), QELTheme::bg()));
    wash.setColorAt(0.5, QELTheme::bg());
    wash.setColorAt(1, over(withAlpha(QELTheme::accent(), 0.05f), QELTheme::bg()));
    painter.fillRect(rect(), wash);
    m_cardShadow.paint(painter, m_card->geometry());
}

void LoginView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored. It must not move the focus or start a probe again.
    if (event->spontaneous())
        return;
    setFocus(Qt::OtherFocusReason);
    // With keys held, the probe serves the badge alone: its answer must not put the focus into a
    // box. The plain call is enough, because a QCoro task starts running when it is called.
    if (m_cameByItself && !m_keyHold) {
        holdKeys();
        m_auth.probeAPI();
        return;
    }
    probeThenFocusFirstEmptyBox();
}

// A key combination no line of code is typed with, shown on the page.
void LoginView::holdKeys()
{
    const QKeySequence step(Qt::ALT | Qt::Key_S);
    // The native form names the keys as the platform writes them, and the same sentence goes to
    // the hold and to the visible hint.
    const QString told = u"Keys typed elsewhere do not reach this page. Click a box or press %1 to sign in."_s.arg(
        step.toString(QKeySequence::NativeText));
    m_keyHold = new KeyHold(*this, step, told);
    m_holdHint->setText(told);
    m_holdHint->show();
    // Letting go of the hold hides the hint; taking the step also moves the user into a box.
    connect(m_keyHold, &KeyHold::released, m_holdHint, &QWidget::hide);
    connect(m_keyHold, &KeyHold::stepTaken, this, &LoginView::focusFirstEmptyBox);
}

// Goes to the password whenever an address is present, even if both boxes are filled. After a
// session that ended by itself the address is already there, so the password gets the focus.
void LoginView::focusFirstEmptyBox()
{
    (m_email->text().isEmpty() ? m_email : m_password)->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> LoginView::probeThenFocusFirstEmptyBox()
{
    // The view may be destroyed while the probe is awaited, so after resuming it is reached
    // through this guarded pointer and not through this. A page hidden in the meantime must not
    // take the focus either.
    const QPointer<LoginView> self(this);
    co_await m_auth.probeAPI();
    if (self && self->isVisible())
        self->focusFirstEmptyBox();
}

void LoginView::showReachability()
{
    // Three states: no value means that no answer is known yet, which is different from an answer
    // of false.
    const std::optional<bool> reachable = m_auth.apiReachable();
    if (!reachable) {
        m_badgeDot->setColor(QELTheme::muted());
        m_badgeText->setText(u"Checking API…"_s);
    } else if (*reachable) {
        m_badgeDot->setColor(QELTheme::success());
        m_badgeText->setText(u"Connected to "_s + serviceHost());
    } else {
        m_badgeDot->setColor(QELTheme::danger());
        m_badgeText->setText(u"Cannot reach API — check network"_s);
    }
}

// Runs at the start and at the end of a sign-in. Being busy also enters into canSubmit(), hence
// the button is re-evaluated last.
void LoginView::showBusy()
{
    m_submitSpinner->setVisible(m_auth.busy());
    m_submitText->setText(m_auth.busy() ? u"Signing in…"_s : u"Continue"_s);
    m_submit->setAccessibleName(m_submitText->text());
    updateSubmitEnabled();
}

void LoginView::showStatus()
{
    // With nothing to say the row stays hidden, and is drawn when there is.
    if (m_auth.status().isEmpty()) {
        m_statusRow->setVisible(false);
        return;
    }
    const bool isError = m_auth.statusIsError();
    const QColor iconColor = isError ? QELTheme::danger() : QELTheme::accent();
    // Rendered for the pixel ratio the page has at this moment, so the icon is sharp on a scaled
    // display.
    m_statusIcon->setPixmap(SymbolIcon::pixmap(isError ? u"exclamationmark.triangle.fill"_s : u"info.circle.fill"_s,
                                               kStatusIconSize, iconColor, devicePixelRatioF()));
    ThemedLabel::style(*m_statusText, isError ? QELTheme::danger() : QELTheme::muted());
    m_statusText->setText(m_auth.status());
    // As wide as the text, up to the form's width; a longer text wraps within it.
    constexpr int widest = kCardContentWidth - kStatusIconSize - kStatusSpacing;
    // A text 300 pixels wide stays on one line and the row's stretches centre it. One of 500
    // pixels wraps, with minimum and maximum both at 361, since a wrapping label left to itself
    // may settle on a narrower width.
    const bool wraps = m_statusText->fontMetrics().horizontalAdvance(m_auth.status()) > widest;
    m_statusText->setWordWrap(wraps);
    m_statusText->setMinimumWidth(wraps ? widest : 0);
    m_statusText->setMaximumWidth(widest);
    m_statusRow->setVisible(true);
}

// Called for edits in either box and for changes of the busy state. Being busy is the reason given
// first, because filling in the boxes would not help then.
void LoginView::updateSubmitEnabled()
{
    DisabledReason::apply(*m_submit, canSubmit(),
                          m_auth.busy() ? u"Signing in…"_s : u"Enter your email and password first"_s);
}

} // namespace qel
