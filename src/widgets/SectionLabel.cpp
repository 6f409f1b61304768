/*
 * Sets a label in the theme's 10-pixel demi-bold font and muted colour, with 0.7 pixels added
 * between letters.
 */
#include "widgets/SectionLabel.h"

#include "widgets/QELTheme.h"
#include "widgets/ThemedLabel.h"

namespace qel {

SectionLabel::SectionLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    QFont font = QELTheme::font(10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    ThemedLabel::style(*this, font, QELTheme::muted());
}

} // namespace qel
