#include "widgets/ElidedButton.h"

#include "common/PlainText.h"
#include "widgets/PlainToolTip.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionButton>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

constexpr QStringView kEllipsis = u"…";

} // namespace

ElidedButton::ElidedButton(const QString &title, QWidget *parent) : QPushButton(parent)
{
    // A push button keeps its natural width in a layout; this one may give some of it up.
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    setTitle(title);
}

void ElidedButton::setTitle(const QString &title)
{
    m_title = title;
    setAccessibleName(title);
    updateGeometry();
    fit();
}

QString ElidedButton::shownTitle() const
{
    return QString(text()).replace(u"&&"_s, u"&"_s);
}

// As the push button measures its own text: the style may give a button more than its contents
// (a least width, say), so the room a title needs is asked of it.
QSize ElidedButton::sizeFor(const QString &title) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = PlainText::actionText(title);
    QSize contents = fontMetrics().size(Qt::TextShowMnemonic, option.text);
    if (!icon().isNull()) {
        contents.rwidth() += option.iconSize.width() + 4;
        contents.setHeight(std::max(contents.height(), option.iconSize.height()));
    }
    option.rect.setSize(contents);
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this);
}

QSize ElidedButton::sizeHint() const
{
    ensurePolished();
    return sizeFor(m_title);
}

QSize ElidedButton::minimumSizeHint() const
{
    ensurePolished();
    return sizeFor(kEllipsis.toString());
}

bool ElidedButton::event(QEvent *event)
{
    if (PlainToolTip::showWhole(event, *this, m_title, [this] { return shownTitle() != m_title; }))
        return true;
    const bool handled = QPushButton::event(event);
    // A style sheet or a new font changes what fits; shown, the button has its width.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange || event->type() == QEvent::Show)
        fit();
    return handled;
}

void ElidedButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    fit();
}

// The longest start of the title that fits with "…" after it.
void ElidedButton::fit()
{
    QString shown = m_title;
    // A button not on screen has no width of its own yet.
    if (isVisible() && sizeFor(m_title).width() > width()) {
        qsizetype fits = 0;
        qsizetype tooLong = m_title.size();
        while (tooLong - fits > 1) {
            const qsizetype middle = (fits + tooLong) / 2;
            if (sizeFor(m_title.left(middle).trimmed() + kEllipsis).width() <= width())
                fits = middle;
            else
                tooLong = middle;
        }
        shown = m_title.left(fits).trimmed() + kEllipsis;
    }
    if (shown != shownTitle())
        QPushButton::setText(PlainText::actionText(shown));
}

} // namespace qel
