#include "workspace/panels/ChatBubble.h"

#include "widgets/QELTheme.h"
#include "widgets/ThemedLabel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

constexpr qreal kRadius = 10;
// 12.5 points; pixel sizes are whole.
constexpr int kBodySize = 13;

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

struct Look {
    QColor labelColor;
    QColor background;
    QColor border;
    qreal bodyOpacity;
};

Look look(ChatBubble::Kind kind)
{
    switch (kind) {
    case ChatBubble::Kind::User:
        return {QELTheme::muted(), QELTheme::chatUser(), withAlpha(QELTheme::accent(), 0.25), 0.95};
    case ChatBubble::Kind::Notice:
        return {QELTheme::accent(), QELTheme::chatActivity(), QELTheme::border(), 0.7};
    case ChatBubble::Kind::Agent:
        break;
    }
    return {QELTheme::accent(), QELTheme::chatAI(), QELTheme::border(), 0.95};
}

} // namespace

ChatBubble::ChatBubble(const ChatLine &line, QWidget *parent)
    : QWidget(parent), m_line(line), m_kind(kind(line.role)),
      m_label(ThemedLabel::make(label(m_kind), QELTheme::font(10, QFont::DemiBold), look(m_kind).labelColor, this)),
      m_live(ThemedLabel::make(u"live"_s, QELTheme::font(9, QFont::Bold), QELTheme::warning(), this)),
      m_agent(ThemedLabel::make({}, QELTheme::font(9, QFont::Normal, QELTheme::Design::Monospaced), QELTheme::faint(),
                                this)),
      m_files(ThemedLabel::make({}, QELTheme::font(9, QFont::DemiBold), QELTheme::success(), this)),
      m_body(
          ThemedLabel::make({}, QELTheme::font(kBodySize), withAlpha(QELTheme::text(), look(m_kind).bodyOpacity), this))
{
    setObjectName(u"chatBubble"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(m_label);
    header->addWidget(m_live);
    header->addWidget(m_agent);
    header->addStretch(1);
    header->addWidget(m_files);
    column->addLayout(header);

    m_body->setObjectName(u"chatBubbleBody"_s);
    m_body->setWordWrap(true);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_body->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    column->addWidget(m_body);

    setLine(line);
}

ChatBubble::Kind ChatBubble::kind(const QString &role)
{
    if (role == ChatLine::userRole)
        return Kind::User;
    if (role == ChatLine::activityRole || role == ChatLine::systemRole)
        return Kind::Notice;
    return Kind::Agent;
}

QString ChatBubble::label(Kind kind)
{
    switch (kind) {
    case Kind::User:
        return u"You"_s;
    case Kind::Notice:
        return u"System"_s;
    case Kind::Agent:
        break;
    }
    return u"Qel"_s;
}

void ChatBubble::setLine(const ChatLine &line)
{
    m_line = line;
    m_heightWidth = -1;
    m_live->setVisible(line.isStreaming);
    m_agent->setText(line.agent);
    m_agent->setVisible(m_kind != Kind::User && !line.agent.isEmpty());
    m_files->setText(u"%1 files"_s.arg(line.filesChanged));
    m_files->setVisible(line.filesChanged > 0);
    if (m_body->text() != line.text)
        m_body->setText(line.text);
    m_body->setAccessibleName(label(m_kind));
}

int ChatBubble::heightForWidth(int width) const
{
    if (width != m_heightWidth) {
        m_height = QWidget::heightForWidth(width);
        m_heightWidth = width;
    }
    return m_height;
}

void ChatBubble::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QRectF outer(rect());
    m_card = QPainterPath();
    m_card.addRoundedRect(outer, kRadius, kRadius);
    m_outline = m_card;
    m_outline.addRoundedRect(outer.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    m_outline.setFillRule(Qt::OddEvenFill);
}

void ChatBubble::paintEvent(QPaintEvent *)
{
    const Look colours = look(m_kind);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(m_card, colours.background);
    painter.fillPath(m_outline, colours.border);
}

} // namespace qel
