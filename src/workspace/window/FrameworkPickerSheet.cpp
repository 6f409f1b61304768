/*
 * Fills a given sheet frame and binds it to the sheets' set of picked frameworks, which is the one
 * place the ticks are kept. A click on a box writes a changed set to the sheets; their
 * pickerChanged signal then runs showTicks, which sets the boxes and the build button from that
 * set. Building is left to the callback passed in, and nothing here closes the sheet when it runs.
 */
#include "workspace/window/FrameworkPickerSheet.h"

#include "widgets/DisabledReason.h"
#include "widgets/QELTheme.h"
#include "widgets/ThemedLabel.h"
#include "widgets/ToggleAction.h"
#include "workspace/orchestration/SheetRules.h"
#include "workspace/orchestration/WorkspaceSheets.h"
#include "workspace/window/SheetButton.h"
#include "workspace/window/SheetFrame.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace qel::FrameworkPickerSheet {
namespace {

// One tree: its checkbox with the label, the description under the label's text.
QCheckBox *addRow(SheetFrame &frame, FrameworkKind kind)
{
    auto *box = new QCheckBox(label(kind), &frame);
    box->setObjectName(rawValue(kind));
    box->setFont(QELTheme::font(13, QFont::DemiBold));
    box->setAccessibleName(label(kind));
    box->setAccessibleDescription(shortHelp(kind));
    // An empty box must stand out from the dark sheet.
    box->setStyleSheet(u"QCheckBox::indicator:unchecked { width: 12px; height: 12px; border: 1px solid %1;"
                       " border-radius: 3px; background: %2; }"_s.arg(QELTheme::css(QELTheme::borderStrong()),
                                                                      QELTheme::css(QELTheme::inputFill())));
    QLabel *help = ThemedLabel::make(shortHelp(kind), QELTheme::font(11), QELTheme::muted(), &frame);
    // The description is indented by the indicator plus the gap after it, so it starts under the
    // label's text: 12 and 6 pixels would give 18. The style is asked after the style sheet is
    // set, since that can change the measures.
    const int indent = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box)
                       + box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
    help->setContentsMargins(indent, 0, 0, 0);

    auto *row = new QVBoxLayout;
    row->setSpacing(2);
    row->addWidget(box);
    row->addWidget(help);
    frame.column().addLayout(row);
    return box;
}

} // namespace

void fill(SheetFrame &frame, WorkspaceSheets &sheets, std::function<void()> onBuild)
{
    QVBoxLayout &column = frame.column();
    column.addWidget(frame.headline(u"Choose framework(s) to build"_s));
    QLabel *line =
        ThemedLabel::make(u"Isolated trees — build one or both locally on this computer. Never deploys to Vercel."_s,
                          QELTheme::font(12), QELTheme::muted(), &frame);
    line->setWordWrap(true);
    column.addWidget(line);

    // The rows are made once, from the targets offered at this moment; showTicks later changes
    // their ticks but adds no rows.
    QList<std::pair<FrameworkKind, QCheckBox *>> boxes;
    for (const FrameworkKind kind : sheets.frameworkPickerTargets())
        boxes.append({kind, addRow(frame, kind)});

    QPushButton *cancel = SheetButton::plain(u"Cancel"_s, &frame);
    QPushButton *build = SheetButton::prominent(u"Build selected"_s, QELTheme::success(), &frame);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(build);
    column.addLayout(buttons);

    // The lambda outlives this function, so it copies the list and the button pointer. The sheets
    // are held by reference and must outlive the frame.
    const auto showTicks = [boxes, build, &sheets] {
        for (const auto &[kind, box] : boxes)
            ToggleAction::show(*box, sheets.pickerSelected().contains(kind));
        DisabledReason::apply(*build, SheetRules::canBuildSelected(sheets.pickerSelected()),
                              u"Choose at least one framework"_s);
    };
    for (const auto &[kind, box] : boxes) {
        // Works on a copy of the set and changes just this row's kind, so the other ticks survive:
        // with one kind picked, ticking a second hands back both.
        ToggleAction::connect(*box, &sheets, [&sheets, kind](bool ticked) {
            QSet<FrameworkKind> selected = sheets.pickerSelected();
            if (ticked)
                selected.insert(kind);
            else
                selected.remove(kind);
            sheets.setPickerSelected(selected);
        });
    }
    // The button is the context object, so the refresh stops once the frame's widgets are
    // destroyed.
    QObject::connect(&sheets, &WorkspaceSheets::pickerChanged, build, showTicks);
    QObject::connect(cancel, &QPushButton::clicked, &sheets,
                     [&sheets] { sheets.setShown(WorkspaceSheet::FrameworkPicker, false); });
    QObject::connect(build, &QPushButton::clicked, &frame, std::move(onBuild));
    // pickerChanged reports later changes only, so the first call shows the ticks already held and
    // disables the build button if there are none.
    showTicks();
}

} // namespace qel::FrameworkPickerSheet
