/*
 * Fills a sheet's frame with a title, a path field and two buttons, and ties them to the path kept
 * in the sheets object. Typed text goes from the field to that object, whose change signal comes
 * back to correct the field and switch Create on or off. Cancel goes to the sheets object, while
 * Create and Return both run the caller's function.
 */
#include "workspace/window/PathSheet.h"

#include "widgets/DisabledReason.h"
#include "workspace/orchestration/WorkspaceSheets.h"
#include "workspace/window/SheetButton.h"
#include "workspace/window/SheetFrame.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace qel::PathSheet {

void fill(SheetFrame &frame, WorkspaceSheets &sheets, const QString &title, const QString &placeholder,
          std::function<void()> onCreate)
{
    QVBoxLayout &column = frame.column();
    column.addWidget(frame.headline(title));

    auto *field = new QLineEdit(&frame);
    field->setObjectName(u"path"_s);
    field->setAccessibleName(title);
    field->setPlaceholderText(placeholder);
    field->setText(sheets.newPath());
    column.addWidget(field);

    QPushButton *cancel = SheetButton::plain(u"Cancel"_s, &frame);
    QPushButton *create = SheetButton::plain(u"Create"_s, &frame);
    create->setProperty("prominent", true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(create);
    column.addLayout(buttons);

    // The comparison matters while the user types: setText moves the cursor to the end and clears
    // the undo history, so a field that already holds the path is left alone.
    const auto showPath = [field, create, &sheets] {
        if (field->text() != sheets.newPath())
            field->setText(sheets.newPath());
        DisabledReason::apply(*create, sheets.canCreatePath(), u"Type a path first"_s);
    };
    // Whoever sets the text (typing, paste, speech input through the accessibility interface).
    QObject::connect(field, &QLineEdit::textChanged, &sheets, &WorkspaceSheets::setNewPath);
    QObject::connect(&sheets, &WorkspaceSheets::newPathChanged, field, showPath);
    QObject::connect(cancel, &QPushButton::clicked, &sheets, &WorkspaceSheets::cancelPathSheets);
    QObject::connect(create, &QPushButton::clicked, &frame, onCreate);
    // Return does not pass through the button, so the enabled state that blocks a click has to be
    // tested here by hand.
    QObject::connect(field, &QLineEdit::returnPressed, create, [create, onCreate] {
        if (create->isEnabled())
            onCreate();
    });
    // No signal has fired yet, so this call gives Create its first state.
    showPath();
}

} // namespace qel::PathSheet
