#pragma once

#include <QLabel>

namespace qel {

// The small spaced caption above a section. Callers pass their captions in capitals; the
// text is shown as given.
class SectionLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SectionLabel)

public:
    explicit SectionLabel(const QString &text, QWidget *parent = nullptr);
};

} // namespace qel
