/*
 * Fills a sheet frame with the deploy texts, token field and buttons, then keeps them current
 * through three local refreshers. The sheets' draft is the one source for the token: the field
 * writes each edit to it and is redrawn from it, and the Vercel action reads it from there. The
 * refreshers are copied into the connections and outlive the call, so they hold widget pointers by
 * value and the workspace's objects by reference; the workspace must outlive the sheet.
 */
#include "workspace/window/DeployChoiceSheet.h"

#include "widgets/DisabledReason.h"
#include "widgets/QELTheme.h"
#include "widgets/ThemedLabel.h"
#include "workspace/build/BuildSessionFields.h"
#include "workspace/orchestration/DeployOffer.h"
#include "workspace/orchestration/SheetRules.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/window/SheetButton.h"
#include "workspace/window/SheetFrame.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace qel::DeployChoiceSheet {
namespace {

// Serves as both the visible caption and the field's accessible name, so the two cannot drift
// apart.
const QString kFieldCaption = u"Vercel token (your account)"_s;

// The frame owns the label and the column places it. The pointer is returned for callers that
// change the label later, as the tip's visibility does.
QLabel *addText(SheetFrame &frame, const QString &text, const QFont &font, const QColor &color)
{
    QLabel *label = ThemedLabel::make(text, font, color, &frame);
    label->setWordWrap(true);
    frame.column().addWidget(label);
    return label;
}

// Expanding sideways gives the three deploy buttons one common width, whatever the length of their
// titles.
QPushButton *stretched(QPushButton *button)
{
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

// Appends to the frame's column without clearing it, so a frame is to be filled once.
void fill(SheetFrame &frame, Workspace &workspace)
{
    WorkspaceSheets &sheets = workspace.state().sheets();
    WorkspaceOrchestrator &orchestrator = workspace.orchestrator();
    QVBoxLayout &column = frame.column();

    column.addWidget(frame.headline(u"Deploy web app"_s));
    addText(frame, u"Local build first. Run never deploys. Next.js can go to your Vercel or Qel hosting."_s,
            QELTheme::font(12), QELTheme::muted());
    QLabel *tip = addText(frame, u"Tip: run a successful local Next.js build before deploying."_s, QELTheme::font(11),
                          QELTheme::warning());
    tip->setObjectName(u"tip"_s);
    addText(frame, kFieldCaption, QELTheme::font(11, QFont::DemiBold), QELTheme::muted());

    auto *field = new QLineEdit(&frame);
    field->setObjectName(u"vercelToken"_s);
    field->setAccessibleName(kFieldCaption);
    // A secret: shown masked, never copied out.
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(u"vercel_xxxxxxxx"_s);
    // Set before textChanged is connected, so restoring a kept draft does not write it back to the
    // sheets.
    field->setText(sheets.vercelTokenDraft());
    column.addWidget(field);

    QPushButton *vercel = stretched(
        SheetButton::prominent(u"Deploy to my Vercel"_s, QELTheme::accent(), &frame, u"person.crop.circle"_s));
    QPushButton *hosting =
        stretched(SheetButton::bordered(u"Request Qel hosting (we deploy)"_s, &frame, u"cloud.fill"_s));
    QPushButton *request =
        stretched(SheetButton::bordered(u"Request hosting only (no deploy yet)"_s, &frame, u"envelope"_s));
    QPushButton *cancel = SheetButton::plain(u"Cancel"_s, &frame);
    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    for (QPushButton *button : {vercel, hosting, request})
        buttons->addWidget(button);
    buttons->addWidget(cancel, 0, Qt::AlignHCenter);
    column.addLayout(buttons);

    const DeployOffer &offer = workspace.deployOffer();
    // No button deploys while no deploy is offered, whatever else holds.
    const auto showButtons = [vercel, hosting, request, &sheets, &offer] {
        // The reasons are ranked: a withheld offer first, then a request under way, then the
        // missing token. With an offer withheld during a pending request, all three buttons give
        // the offer's reason. With neither, the Vercel button's reason is the token, while the
        // hosting rule looks at the pending flag alone.
        const QString withheld = offer.whyOff();
        const QString pending = u"A deploy request is under way"_s;
        DisabledReason::apply(*vercel,
                              withheld.isEmpty()
                                  && SheetRules::canDeployToVercel(sheets.vercelTokenDraft(), sheets.deployPending()),
                              !withheld.isEmpty()      ? withheld
                              : sheets.deployPending() ? pending
                                                       : u"Paste your Vercel token first"_s);
        for (QPushButton *button : {hosting, request})
            DisabledReason::apply(*button, withheld.isEmpty() && SheetRules::canRequestHosting(sheets.deployPending()),
                                  withheld.isEmpty() ? pending : withheld);
    };
    const auto showToken = [field, showButtons, &sheets] {
        // Typing comes back here through the draft's change signal with the text already equal.
        // Without the comparison, setText would move the cursor to the end in the middle of an
        // edit. When the draft changes elsewhere, the texts differ and the field follows.
        if (field->text() != sheets.vercelTokenDraft())
            field->setText(sheets.vercelTokenDraft());
        showButtons();
    };
    const auto showTip = [tip, &frame, &workspace] {
        // Draws on the last local build, the build session's status and the offered files; each
        // has its own connection below.
        const bool shown = SheetRules::deployTipShown(
            workspace.state().lastLocalBuildOk(), workspace.buildSession().status(), workspace.deployOffer().files());
        // isVisibleTo asks whether the tip would show once the frame does; isVisible would be
        // false for as long as the frame itself is hidden. Returning on no change spares the sheet
        // a new height fit at every build update.
        if (tip->isVisibleTo(&frame) == shown)
            return;
        tip->setVisible(shown);
        frame.fitHeight();
    };
    // Whoever set the text: keys, a paste or an assistive tool.
    QObject::connect(field, &QLineEdit::textChanged, &sheets, &WorkspaceSheets::setVercelTokenDraft);
    // From here on a widget of the sheet is the context, so these connections end with the sheet's
    // widgets even if the sender lives on.
    QObject::connect(&sheets, &WorkspaceSheets::vercelTokenDraftChanged, field, showToken);
    QObject::connect(&sheets, &WorkspaceSheets::deployPendingChanged, vercel, showButtons);
    QObject::connect(&workspace.state(), &WorkspaceState::lastLocalBuildOkChanged, tip, showTip);
    QObject::connect(&workspace.buildSession(), &BuildSessionFields::changed, tip, showTip);
    QObject::connect(&offer, &DeployOffer::changed, tip, showTip);
    // showButtons reads no build state itself; it runs after build changes so that the offer is
    // asked again why it is off.
    QObject::connect(&workspace.state(), &WorkspaceState::lastLocalBuildOkChanged, vercel, showButtons);
    QObject::connect(&workspace.buildSession(), &BuildSessionFields::changed, vercel, showButtons);
    QObject::connect(&offer, &DeployOffer::changed, vercel, showButtons);

    // The sheet closes before the deploy starts; closing forgets the draft, so the token is taken first.
    QObject::connect(vercel, &QPushButton::clicked, &orchestrator, [&sheets, &orchestrator] {
        const QString typed = sheets.vercelTokenDraft();
        sheets.setShown(WorkspaceSheet::DeployChoice, false);
        orchestrator.deployToUserVercel(typed);
    });
    // The two hosting actions take no token, so nothing has to be read before the sheet closes.
    QObject::connect(hosting, &QPushButton::clicked, &orchestrator, [&sheets, &orchestrator] {
        sheets.setShown(WorkspaceSheet::DeployChoice, false);
        orchestrator.deployRequestHosting();
    });
    QObject::connect(request, &QPushButton::clicked, &orchestrator, [&sheets, &orchestrator] {
        sheets.setShown(WorkspaceSheet::DeployChoice, false);
        orchestrator.requestHostingOnly();
    });
    QObject::connect(cancel, &QPushButton::clicked, &sheets,
                     [&sheets] { sheets.setShown(WorkspaceSheet::DeployChoice, false); });
    // Draws the first state, since the signals report only later changes. showToken also runs
    // showButtons, so the buttons need no call of their own.
    showToken();
    showTip();
}

} // namespace qel::DeployChoiceSheet
