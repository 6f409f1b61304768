/*
 * Shows a live run's status beside buttons that act on it. Control goes both ways: clicks call the
 * session directly, and the session's changed signal brings showSession back to reread the status
 * line and kind. The chip keeps no copy of that state, so what it shows is as fresh as the last
 * signal.
 */
#include "workspace/panels/LiveRunChip.h"

#include "common/PlainText.h"
#include "widgets/ColorDot.h"
#include "widgets/ElidedLabel.h"
#include "widgets/MiniButton.h"
#include "widgets/QELTheme.h"

#include <QBoxLayout>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace qel {

// The session is held by reference, not owned, so it must outlive the chip's use of it.
LiveRunChip::LiveRunChip(LiveRunSession &liveRun, QWidget *parent)
    : QWidget(parent), m_liveRun(liveRun),
      m_status(new ElidedLabel(Qt::ElideRight, QELTheme::font(10, QFont::DemiBold), QELTheme::success(), this)),
      m_reload(MiniButton::make(u"Reload"_s, this, u"liveReload"_s)),
      m_restart(MiniButton::make(u"Restart"_s, this, u"liveRestart"_s)),
      m_refresh(MiniButton::make(u"Refresh"_s, this, u"liveRefresh"_s)),
      m_open(MiniButton::make(u"Open"_s, this, u"liveOpen"_s))
{
    setObjectName(u"liveRunChip"_s);
    // Said apart from the toolbar's Refresh, which also writes to the logs, and from its Open.
    m_refresh->setAccessibleName(u"Refresh live preview"_s);
    m_open->setAccessibleName(u"Open live preview"_s);
    m_status->setObjectName(u"liveStatus"_s);
    // Caps the status so that a long line cannot push the buttons along; showSession puts the full
    // text in the tooltip.
    m_status->setMaximumWidth(220);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new ColorDot(6, QELTheme::success(), this));
    row->addWidget(m_status);
    for (QPushButton *button : {m_reload, m_restart, m_refresh, m_open})
        row->addWidget(button);

    // Results show in the app, the browser and the live run's log.
    connect(m_reload, &QPushButton::clicked, &m_liveRun, [this] { m_liveRun.hotReload(); });
    // With the session as the connection's context, Qt drops the connection when the session is
    // destroyed.
    connect(m_restart, &QPushButton::clicked, &m_liveRun, [this] { m_liveRun.hotRestart(); });
    connect(m_refresh, &QPushButton::clicked, &m_liveRun, &LiveRunSession::refreshWebPreview);
    connect(m_open, &QPushButton::clicked, &m_liveRun, &LiveRunSession::openWebPreview);
    connect(&m_liveRun, &LiveRunSession::changed, this, &LiveRunChip::showSession);
    // The signal reports only later changes, so the present state is read once here.
    showSession();
}

QString LiveRunChip::statusText(const QString &statusLine)
{
    return statusLine.isEmpty() ? u"Live"_s : statusLine;
}

// All four buttons exist from the start and are only shown or hidden. A kind that is neither
// Flutter nor Web leaves just the dot and the status.
void LiveRunChip::showSession()
{
    const QString text = statusText(m_liveRun.statusLine());
    m_status->setText(text);
    m_status->setAccessibleName(text);
    m_status->setToolTip(PlainText::toolTip(text));
    const LiveRunSession::Kind kind = m_liveRun.kind();
    m_reload->setVisible(kind == LiveRunSession::Kind::Flutter);
    m_restart->setVisible(kind == LiveRunSession::Kind::Flutter);
    m_refresh->setVisible(kind == LiveRunSession::Kind::Web);
    m_open->setVisible(kind == LiveRunSession::Kind::Web);
}

} // namespace qel
