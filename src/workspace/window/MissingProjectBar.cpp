/*
 * Builds a warning bar that shows itself only while ProjectPresence reports the project missing.
 * Its buttons either emit a signal for the owner to act on or, for the path, write to the
 * clipboard here. If the folder could not be opened, the owner calls showFolderNotOpened(), which
 * reveals a second line of text and the copy button, both built hidden. Presence and files are
 * held by reference and must outlive the bar.
 */
#include "workspace/window/MissingProjectBar.h"

#include "widgets/MiniButton.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/ProjectPresence.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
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
    m_notOpened = ThemedLabel::make(QString(), QELTheme::font(11), QELTheme::muted(), this);
    m_notOpened->setObjectName(u"folderNotOpened"_s);
    m_notOpened->setWordWrap(true);
    m_notOpened->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // An explicit hide is needed: otherwise Qt would show the label along with the bar. Hidden
    // widgets take no room in the layout, so the bar stays compact until it is needed.
    m_notOpened->hide();
    m_copyPath = MiniButton::make(u"Copy path"_s, this, u"copyProjectPath"_s);
    m_copyPath->hide();

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(text);
    texts->addWidget(m_notOpened);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(openFolder, 0, Qt::AlignVCenter);
    row->addWidget(m_copyPath, 0, Qt::AlignVCenter);
    row->addWidget(back, 0, Qt::AlignVCenter);

    // The root is read at the click rather than captured here, so the signal carries the folder as
    // it is at that moment.
    connect(openFolder, &QPushButton::clicked, this,
            [this] { Q_EMIT openFolderRequested(QUrl::fromLocalFile(m_files.localRoot())); });
    connect(back, &QPushButton::clicked, this, &MissingProjectBar::backRequested);
    // Copies the path in the platform's own form: on Windows, C:/work/app is copied as
    // C:\work\app.
    connect(m_copyPath, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(QDir::toNativeSeparators(m_files.localRoot())); });
    connect(&m_presence, &ProjectPresence::missingChanged, this, &MissingProjectBar::follow);
    // The signal reports only later changes, so the starting visibility is set here.
    follow();
}

void MissingProjectBar::showFolderNotOpened()
{
    // The text is rebuilt on each call, so a repeated failure names the current folder.
    m_notOpened->setText(u"No file manager could be opened here. The folder is "_s
                         + QDir::toNativeSeparators(m_files.localRoot()) + u'.');
    m_notOpened->show();
    m_copyPath->show();
}

void MissingProjectBar::follow()
{
    setVisible(m_presence.isMissing());
}

} // namespace qel
