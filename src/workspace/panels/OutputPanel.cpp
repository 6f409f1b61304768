/*
 * Shows build output under a header of short labels, switching between a placeholder and a log
 * view. showData does all the updating: it filters the error lines, fills the labels, has
 * OutputText compose the body and picks the page by whether that text is blank. The panel doesn't
 * keep the data, so each call must bring the complete set of values.
 */
#include "workspace/panels/OutputPanel.h"

#include "widgets/QELTheme.h"
#include "widgets/ThemedLabel.h"
#include "workspace/editor/SelectAllLogs.h"
#include "workspace/editor/SelectableLogView.h"
#include "workspace/panels/OutputText.h"

#include <QBoxLayout>
#include <QLabel>
#include <QStackedWidget>

using namespace Qt::StringLiterals;

namespace qel {

// The placeholder and the log start without a parent; adding them to the stack and to the box's
// layout gives them one, and with it an owner.
OutputPanel::OutputPanel(SelectAllLogs &selectAll, QWidget *parent)
    : QWidget(parent), m_body(new QStackedWidget(this)),
      m_placeholder(ThemedLabel::make(u"Full build output streams here during Run / Build. Select text or use Copy "
                                      u"All / Select All."_s,
                                      QELTheme::font(11), QELTheme::muted(), nullptr)),
      m_log(new SelectableLogView(u"Build output"_s, &selectAll, nullptr))
{
    setObjectName(u"outputPanel"_s);
    m_log->setChannel(SelectAllLogs::kOutput.toString());
    m_placeholder->setObjectName(u"outputPlaceholder"_s);
    m_placeholder->setWordWrap(true);
    m_placeholder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_placeholder->setMargin(12);

    // The wrapper gives the log its 4-point side margins, which the stack's pages would not have
    // by themselves.
    auto *logBox = new QWidget(m_body);
    auto *logLayout = new QVBoxLayout(logBox);
    logLayout->setContentsMargins(4, 0, 4, 0);
    logLayout->addWidget(m_log);
    // The order matters: showData selects page 0 for the placeholder and page 1 for the log.
    m_body->addWidget(m_placeholder);
    m_body->addWidget(logBox);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Must come before showData, which writes to the labels created in here.
    column->addWidget(buildHeader());
    column->addWidget(m_body, 1);
    showData(Data{});
}

QWidget *OutputPanel::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(u"outputHeader"_s);
    m_framework = ThemedLabel::make(QString(), QELTheme::font(10, QFont::Bold), QELTheme::accent(), header);
    m_framework->setObjectName(u"framework"_s);
    m_status = ThemedLabel::make(QString(), QELTheme::font(11, QFont::DemiBold), QELTheme::text(), header);
    m_status->setObjectName(u"status"_s);
    m_live = ThemedLabel::make(QString(), QELTheme::font(10, QFont::DemiBold), QELTheme::success(), header);
    m_live->setObjectName(u"liveReady"_s);
    m_counts = ThemedLabel::make(QString(), QELTheme::font(10), QELTheme::faint(), header);
    m_counts->setObjectName(u"counts"_s);

    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    row->addWidget(m_framework);
    row->addWidget(m_status);
    row->addWidget(m_live);
    row->addStretch(1);
    row->addWidget(m_counts);
    return header;
}

void OutputPanel::showData(const Data &data)
{
    // Filtered once, so the header's count and the composed text speak of the same errors.
    const QStringList errors = OutputText::shownErrors(data.errorLines);
    m_framework->setText(data.framework.toUpper());
    m_status->setText(data.status);
    m_status->setVisible(!data.status.isEmpty());
    // Kinds other than Flutter get the web text, which is harmless for None as long as live is
    // false and the label stays hidden.
    m_live->setText(data.liveKind == LiveRunSession::Kind::Flutter ? u"· Flutter hot-reload ready"_s
                                                                   : u"· Web HMR ready"_s);
    m_live->setVisible(data.live);
    m_counts->setText(OutputText::counts(data.logLines.size(), errors.size()));

    const QString text = OutputText::compose(data.framework, data.status, data.logLines, errors);
    // Log lines of nothing but whitespace count as empty. A framework alone does too, since
    // compose writes it only along with a status.
    const bool empty = text.trimmed().isEmpty();
    m_body->setCurrentIndex(empty ? 0 : 1);
    if (!empty)
        m_log->setText(text);
}

bool OutputPanel::showsPlaceholder() const
{
    return m_body->currentWidget() == m_placeholder;
}

} // namespace qel
