/*
 * Holds at most one view, filling the slot without margins; a new view replaces and deletes the
 * old one.
 */
#include "workspace/window/PaneSlot.h"

#include "widgets/QELTheme.h"

#include <QBoxLayout>

namespace qel {

PaneSlot::PaneSlot(const QString &name, const QColor &background, QWidget *parent)
    : QWidget(parent), m_column(new QVBoxLayout(this))
{
    setObjectName(name);
    QELTheme::fillBackground(*this, background);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
}

void PaneSlot::setContent(QWidget *content)
{
    // Without this check, setting the same view again would delete it and then add a dangling
    // pointer.
    if (m_content == content)
        return;
    delete m_content;
    m_content = content;
    if (content)
        m_column->addWidget(content);
}

} // namespace qel
