/*
 * Makes thin themed frames; each public function fixes one dimension at a single pixel and leaves
 * the other to the layout.
 */
#include "widgets/Divider.h"

#include "widgets/QELTheme.h"

#include <QFrame>

using namespace Qt::StringLiterals;

namespace qel::Divider {
namespace {

QFrame *line(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(u"divider"_s);
    // The object name in the selector keeps the rule from reaching other frames.
    frame->setStyleSheet(u"QFrame#divider { background: %1; border: none; }"_s.arg(QELTheme::css(QELTheme::border())));
    return frame;
}

} // namespace

QFrame *horizontal(QWidget *parent)
{
    QFrame *frame = line(parent);
    frame->setFixedHeight(1);
    return frame;
}

QFrame *vertical(QWidget *parent)
{
    QFrame *frame = line(parent);
    frame->setFixedWidth(1);
    return frame;
}

} // namespace qel::Divider
