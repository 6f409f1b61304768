#include "workspace/window/MissingProjectBar.h"

#include "widgets/MiniButton.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/ProjectPresence.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace qel {

MissingProjectBar::MissingProjectBar(const ProjectPresence &presence, const FilesStore &files, QWidget *parent)
    : QWidget(parent), m_presence(presence), m_files(files)
{
    setObjectName(u"missingProjectBar"_s);
    QColor tint = QELTheme::warning();
    tint.setAlphaF(0.12f);
    QELTheme::fillBackground(*this, tint);

    auto *icon = new QLabel(this);
    icon->setPixmap(
        SymbolIcon::pixmap(u"exclamationmark.triangle.fill"_s, 12, QELTheme::warning(), devicePixelRatioF()));
    QLabel *text = ThemedLabel::make(presence.missingText(), QELTheme::font(12), QELTheme::text(), this);
    text->setObjectName(u"missingProjectText"_s);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton *openFolder = MiniButton::make(u"Open folder"_s, this, u"openProjectFolder"_s);
    QPushButton *back = MiniButton::make(u"Back to Projects"_s, this, u"backToProjects"_s);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(text, 1, Qt::AlignVCenter);
    row->addWidget(openFolder, 0, Qt::AlignVCenter);
    row->addWidget(back, 0, Qt::AlignVCenter);

    connect(openFolder, &QPushButton::clicked, this,
            [this] { Q_EMIT openFolderRequested(QUrl::fromLocalFile(m_files.localRoot())); });
    connect(back, &QPushButton::clicked, this, &MissingProjectBar::backRequested);
    connect(&m_presence, &ProjectPresence::missingChanged, this, &MissingProjectBar::follow);
    follow();
}

void MissingProjectBar::follow()
{
    setVisible(m_presence.isMissing());
}

} // namespace qel
