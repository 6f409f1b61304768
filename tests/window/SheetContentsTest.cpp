#include "WindowTestSupport.h"

#include "service/KeychainStore.h"
#include "service/KeychainStoreTesting.h"
#include "service/ServicePaths.h"
#include "support/AccessibleTree.h"
#include "support/DeployOffered.h"
#include "support/KeychainScope.h"
#include "support/TestCases.h"
#include "widgets/ElidedLabel.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/chat/ChatBuildAction.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/orchestration/DeployOffer.h"
#include "workspace/orchestration/SheetRules.h"
#include "workspace/window/SheetFrame.h"
#include "workspace/window/WorkspaceSheetsPresenter.h"
#include "workspace/window/WorkspaceView.h"

#include <QAccessibleInterface>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::ScriptedReply;

namespace {

// The deploy tests use this key to count, hold and read the requests that a deploy sends.
const standin::RouteKey kProvision{"POST", ServicePaths::hostingProvision};

// The window of an open project whose sheets a test opens and uses as the user would.
class SheetContentsTest : public WorkspaceViewTest
{
protected:
    void SetUp() override
    {
        WorkspaceViewTest::SetUp();
        // The files are in place before any window is shown, so the project opens with them. Later
        // tests count on this set: two files in a snapshot, and lib/main.dart first in the cloud
        // list.
        setCloudFiles({{u"lib/main.dart"_s, u"void main() {}"_s}, {u"pubspec.yaml"_s, u"name: app"_s}});
    }

    // The window, once its open sequence has run; the requests so far are forgotten.
    void openView()
    {
        showView();
        // Polling is taken as the sign that the open sequence is over. A time-out here returns
        // from this helper alone: the test is marked as failed, but its caller goes on.
        ASSERT_TRUE(waitUntil([this] { return workspace->orchestrator().isPolling(); }));
        standIn().clearRequests();
    }

    WorkspaceSheets &sheets() const { return state().sheets(); }
    // Null for a sheet that is not there, as the path sheet test checks, so a test opens the sheet
    // before it uses the helpers below, which dereference the result.
    SheetFrame *frame(WorkspaceSheet which) const { return sheet(which); }
    FilesStore &files() const { return workspace->files(); }
    ProjectHistoryStore &history() const { return workspace->history(); }
    BuildSessionStore &session() const { return workspace->buildSessionStore(); }

    // Throws instead of returning null, so a missing button ends the one test with its name in the
    // message rather than crashing the whole run.
    QPushButton &button(WorkspaceSheet which, const QString &name) const
    {
        auto *found = named<QPushButton>(*frame(which), name);
        if (!found)
            throw std::runtime_error("no button " + name.toStdString());
        return *found;
    }

    // The visible texts of the sheet's labels, top to bottom.
    QStringList labelTexts(WorkspaceSheet which) const
    {
        QList<std::pair<int, QString>> shown;
        // isVisibleTo asks whether the label would show if the sheet did, so it leaves out hidden
        // labels and pages without depending on the window being on screen.
        const auto take = [&](const QWidget &label, const QString &text) {
            if (label.isVisibleTo(frame(which)) && !text.isEmpty())
                shown.append({label.mapTo(frame(which), QPoint()).y(), text});
        };
        for (const QLabel *label : frame(which)->findChildren<QLabel *>())
            take(*label, label->text());
        // A label that shortens what does not fit holds the whole text.
        for (const ElidedLabel *label : frame(which)->findChildren<ElidedLabel *>())
            take(*label, label->text());
        // Only the top edge is compared. The sort is stable, so labels at the same height stay in
        // the order they were collected: plain labels before shortening ones.
        std::stable_sort(shown.begin(), shown.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList texts;
        for (const auto &[top, text] : shown)
            texts.append(text);
        return texts;
    }

    // The sheet's buttons' names, top to bottom, then leading to trailing.
    QStringList buttonOrder(WorkspaceSheet which) const
    {
        QList<QPushButton *> buttons = frame(which)->findChildren<QPushButton *>();
        // Buttons of one row may differ in height by a few points.
        std::stable_sort(buttons.begin(), buttons.end(), [&](QPushButton *a, QPushButton *b) {
            // Centres are mapped into the sheet's coordinates, since buttons in different
            // containers have positions that cannot be compared directly.
            const QPoint pa = a->mapTo(frame(which), a->rect().center());
            const QPoint pb = b->mapTo(frame(which), b->rect().center());
            // Centres up to four points apart count as one row and are ordered by x; for example
            // 100 and 103 share a row, while 100 and 105 do not.
            return std::abs(pa.y() - pb.y()) > 4 ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        QStringList names;
        for (const QPushButton *found : buttons)
            names.append(found->accessibleName());
        return names;
    }

    void expectEveryControlNamed(WorkspaceSheet which) const
    {
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the controls that lack a name.
        EXPECT_EQ(unnamedControls(*frame(which)), QStringList());
        // In a dialog, Return presses an auto-default button even when the focus is in a text
        // field, so every button in the sheet must have this turned off.
        for (const QPushButton *found : frame(which)->findChildren<QPushButton *>())
            EXPECT_FALSE(found->autoDefault()) << "Return starts nothing";
    }

    // A screenshot of the sheet when QEL_SHEET_SHOTS names a folder (not in a normal run).
    void keepShot(WorkspaceSheet which, const QString &name) const
    {
        // The result of the save is not checked, so a folder that cannot be written to does not
        // fail a test.
        const QString folder = qEnvironmentVariable("QEL_SHEET_SHOTS");
        if (!folder.isEmpty())
            frame(which)->grab().save(folder + u'/' + name + u".png"_s);
    }
};

// The path sheets.

struct PathCase {
    std::string name;
    WorkspaceSheet sheet;
    // Entered key by key, with any spaces around it; the store's path must match it exactly before
    // Create is pressed.
    QString typed;
    // True when Create is refused: the sheet then stays open with the typed text. Otherwise it
    // closes and the shared path is emptied.
    bool stays;
    // The selection after the press. A refusal can still move it: asking for a file that exists
    // selects that file.
    QString selected;
    // The content of the selected file, which is empty for a file that was just created.
    QString editorText;
    QString status;
};

class PathSheetTest : public SheetContentsTest, public ::testing::WithParamInterface<PathCase>
{
};

TEST_P(PathSheetTest, CreateTakesThePathAsTypedAndTheEditorFollowsTheStoresSelection)
{
    const PathCase &c = GetParam();
    openView();
    // A known selection other than any created path, so a case that must leave the selection alone
    // can be told from one that moves it.
    files().setSelectedPath(u"pubspec.yaml"_s);
    if (c.sheet == WorkspaceSheet::NewFile)
        sheets().openNewFile();
    else
        sheets().openNewFolder();
    auto *field = frame(c.sheet)->findChild<QLineEdit *>(u"path"_s);
    QTest::keyClicks(field, c.typed);
    EXPECT_EQ(sheets().newPath(), c.typed) << "untrimmed";
    button(c.sheet, u"Create"_s).click();
    if (c.stays) {
        // A sheet that stays open gives no event to wait for, so the refusal is recognised by its
        // status text.
        ASSERT_TRUE(waitUntil([&] { return files().status() == c.status; }));
        EXPECT_TRUE(sheets().isShown(c.sheet));
        EXPECT_EQ(field->text(), c.typed);
    } else {
        ASSERT_TRUE(waitUntil([&] { return !sheets().isShown(c.sheet); }));
        EXPECT_EQ(sheets().newPath(), QString());
        EXPECT_EQ(files().status(), c.status);
    }
    // Checked for both outcomes, since the editor has to follow the selection whether or not the
    // sheet closed.
    EXPECT_EQ(files().selectedPath(), c.selected);
    EXPECT_EQ(state().editorText(), c.editorText);
}

// A new folder exists through a .gitkeep file in it, which becomes the selection. "lib" already
// holds main.dart, so nothing is created and the selection stays on pubspec.yaml. "../outside"
// leads out of the project and is refused, with the selection unchanged as well.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathSheetTest,
    ::testing::Values(PathCase{"new_file_with_spaces_around", WorkspaceSheet::NewFile, u"  lib/card.dart  "_s, false,
                               u"lib/card.dart"_s, QString(), u"Created lib/card.dart"_s},
                      PathCase{"existing_file", WorkspaceSheet::NewFile, u"lib/main.dart"_s, true, u"lib/main.dart"_s,
                               u"void main() {}"_s, u"File already exists"_s},
                      PathCase{"new_folder", WorkspaceSheet::NewFolder, u"lib/features/home"_s, false,
                               u"lib/features/home/.gitkeep"_s, QString(), u"Created lib/features/home/.gitkeep"_s},
                      PathCase{"folder_with_files", WorkspaceSheet::NewFolder, u"lib"_s, false, u"pubspec.yaml"_s,
                               u"name: app"_s, u"Folder ready"_s},
                      PathCase{"hostile_folder", WorkspaceSheet::NewFolder, u"../outside"_s, true, u"pubspec.yaml"_s,
                               u"name: app"_s, u"Invalid folder path"_s}),
    CaseName());

TEST_F(SheetContentsTest, CreateWaitsForMoreThanSpacesAndTabsAndCancelKeepsThePath)
{
    openView();
    sheets().openNewFile();
    auto *field = frame(WorkspaceSheet::NewFile)->findChild<QLineEdit *>(u"path"_s);
    // Tabs come only by pasting: the Tab key moves the focus.
    field->insert(u" \t  \t"_s);
    EXPECT_EQ(sheets().newPath(), u" \t  \t"_s);
    EXPECT_FALSE(button(WorkspaceSheet::NewFile, u"Create"_s).isEnabled());
    // One character that is not blank is enough to enable Create; the blanks before it stay in the
    // path.
    QTest::keyClicks(field, u"x"_s);
    EXPECT_TRUE(button(WorkspaceSheet::NewFile, u"Create"_s).isEnabled());
    EXPECT_EQ(buttonOrder(WorkspaceSheet::NewFile), (QStringList{u"Cancel"_s, u"Create"_s}));
    expectEveryControlNamed(WorkspaceSheet::NewFile);
    keepShot(WorkspaceSheet::NewFile, u"new-file"_s);

    button(WorkspaceSheet::NewFile, u"Cancel"_s).click();
    EXPECT_FALSE(sheets().isShown(WorkspaceSheet::NewFile));
    // Cancel closes the sheet without emptying the shared path, unlike a successful Create.
    EXPECT_EQ(sheets().newPath(), u" \t  \tx"_s);
    // The editor pane's empty state reopens it with the path; the explorer empties it.
    sheets().setShown(WorkspaceSheet::NewFile, true);
    EXPECT_EQ(frame(WorkspaceSheet::NewFile)->findChild<QLineEdit *>(u"path"_s)->text(), u" \t  \tx"_s);
}

TEST_F(SheetContentsTest, ThePathSheetsShowOneAtATimeAndReturnInThePathCreates)
{
    openView();
    sheets().openNewFile();
    SheetFrame *newFile = frame(WorkspaceSheet::NewFile);
    EXPECT_EQ(newFile->windowModality(), Qt::WindowModal);
    auto *field = newFile->findChild<QLineEdit *>(u"path"_s);
    QTest::keyClicks(field, u"lib/typed.dart"_s);

    // Both requests come while the new file sheet is showing. Neither sheet may appear, and the
    // text being typed must survive.
    sheets().openNewFolder();
    sheets().setShown(WorkspaceSheet::History, true);
    EXPECT_FALSE(sheets().isShown(WorkspaceSheet::NewFolder));
    EXPECT_FALSE(sheets().isShown(WorkspaceSheet::History));
    EXPECT_EQ(frame(WorkspaceSheet::NewFolder), nullptr);
    EXPECT_EQ(field->text(), u"lib/typed.dart"_s) << "a second sheet would have emptied the shared path";

    // Return in the path field does the work of the Create button, including closing the sheet.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !sheets().isShown(WorkspaceSheet::NewFile); }));
    EXPECT_EQ(files().selectedPath(), u"lib/typed.dart"_s);
    EXPECT_EQ(files().status(), u"Created lib/typed.dart"_s);

    // The same call that was turned away above now works, because no other sheet is showing.
    sheets().openNewFolder();
    ASSERT_TRUE(sheets().isShown(WorkspaceSheet::NewFolder)) << "once the first has closed";
    auto *folderField = frame(WorkspaceSheet::NewFolder)->findChild<QLineEdit *>(u"path"_s);
    folderField->insert(u" \t "_s);
    QTest::keyClick(folderField, Qt::Key_Return);
    EXPECT_TRUE(sheets().isShown(WorkspaceSheet::NewFolder)) << "a blank path creates nothing";
    EXPECT_EQ(files().selectedPath(), u"lib/typed.dart"_s);
}

TEST_F(SheetContentsTest, APathEnteredThroughTheAccessibilityInterfaceEnablesCreate)
{
    openView();
    sheets().openNewFile();
    auto *field = frame(WorkspaceSheet::NewFile)->findChild<QLineEdit *>(u"path"_s);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
    ASSERT_TRUE(accessible && accessible->editableTextInterface());
    // This changes the text without any key event, as assistive technology does. Create must
    // follow the text itself; a sheet that listened only for keys would leave the button off.
    accessible->editableTextInterface()->insertText(0, u"lib/spoken.dart"_s);

    EXPECT_EQ(sheets().newPath(), u"lib/spoken.dart"_s);
    ASSERT_TRUE(button(WorkspaceSheet::NewFile, u"Create"_s).isEnabled());
    button(WorkspaceSheet::NewFile, u"Create"_s).click();
    ASSERT_TRUE(waitUntil([&] { return !sheets().isShown(WorkspaceSheet::NewFile); }));
    EXPECT_EQ(files().selectedPath(), u"lib/spoken.dart"_s);
}

// The framework picker.

TEST_F(SheetContentsTest, ThePickerListsTheOfferAndBuildsTheTicksInItsOrder)
{
    openView();
    // One entry for each emission, so the comparison at the end also proves that the signal came
    // exactly once.
    QList<QList<FrameworkKind>> requested;
    QObject::connect(&workspace->orchestrator(), &WorkspaceOrchestrator::frameworksRequested, view.get(),
                     [&](const QList<FrameworkKind> &targets) {
                         // Checked inside the slot, because only there can the test tell that the
                         // sheet had closed before the request went out.
                         EXPECT_FALSE(sheets().isShown(WorkspaceSheet::FrameworkPicker)) << "closed first";
                         requested.append(targets);
                     });
    // Offer and ticks are set before the sheet is shown, so the first look at it already finds
    // Flutter ticked and Next.js not.
    sheets().setFrameworkPickerTargets({FrameworkKind::Flutter, FrameworkKind::NextJs});
    sheets().setPickerSelected({FrameworkKind::Flutter});
    sheets().setShown(WorkspaceSheet::FrameworkPicker, true);
    SheetFrame *picker = frame(WorkspaceSheet::FrameworkPicker);
    EXPECT_EQ(labelTexts(WorkspaceSheet::FrameworkPicker),
              (QStringList{u"Choose framework(s) to build"_s,
                           u"Isolated trees — build one or both locally on this computer. Never deploys to Vercel."_s,
                           u"Mobile — isolated Flutter tree (pubspec)"_s,
                           u"Web — isolated Next.js tree (package.json / web/)"_s}));
    EXPECT_EQ(buttonOrder(WorkspaceSheet::FrameworkPicker), (QStringList{u"Cancel"_s, u"Build selected"_s}));
    auto *flutter = picker->findChild<QCheckBox *>(u"flutter"_s);
    auto *next = picker->findChild<QCheckBox *>(u"nextjs"_s);
    ASSERT_TRUE(flutter && next);
    EXPECT_LT(flutter->y(), next->y());
    EXPECT_EQ(flutter->text(), u"Flutter"_s);
    EXPECT_TRUE(flutter->isChecked());
    EXPECT_FALSE(next->isChecked());
    expectEveryControlNamed(WorkspaceSheet::FrameworkPicker);
    keepShot(WorkspaceSheet::FrameworkPicker, u"framework-picker"_s);

    // Flutter was the only tick, so removing it leaves nothing to build and the button has to go
    // off.
    flutter->click();
    EXPECT_TRUE(sheets().pickerSelected().isEmpty());
    EXPECT_FALSE(button(WorkspaceSheet::FrameworkPicker, u"Build selected"_s).isEnabled());
    // Ticked in the reverse of the offer's order. The request must still name Flutter first, then
    // Next.js, since the ticks are a set and the order comes from the offer.
    next->click();
    flutter->click();
    button(WorkspaceSheet::FrameworkPicker, u"Build selected"_s).click();
    EXPECT_EQ(requested, (QList<QList<FrameworkKind>>{{FrameworkKind::Flutter, FrameworkKind::NextJs}}));
    EXPECT_FALSE(sheets().isShown(WorkspaceSheet::FrameworkPicker));
}

TEST_F(SheetContentsTest, CancellingThePickerKeepsItsOfferAndTicksAndStartsNothing)
{
    openView();
    sheets().setFrameworkPickerTargets({FrameworkKind::Flutter, FrameworkKind::NextJs});
    sheets().setPickerSelected({FrameworkKind::NextJs});
    sheets().setShown(WorkspaceSheet::FrameworkPicker, true);
    // Kept for the comparison at the end: a build that started would move the user to the Output
    // tab.
    const BottomTab tab = layout().bottomTab();
    button(WorkspaceSheet::FrameworkPicker, u"Cancel"_s).click();
    EXPECT_FALSE(sheets().isShown(WorkspaceSheet::FrameworkPicker));
    EXPECT_EQ(sheets().pickerSelected(), QSet{FrameworkKind::NextJs});
    EXPECT_EQ(sheets().frameworkPickerTargets().size(), 2);
    // No tree is built: no build tells the chat, and the Output tab does not take over.
    const auto building = [this] {
        const QList<ChatActivity> &feed = chatStore().activities();
        return std::any_of(feed.cbegin(), feed.cend(),
                           [](const ChatActivity &entry) { return entry.text.startsWith(u"Local "_s); });
    };
    // Polls for the whole 200 ms and must end without a hit. A single look right after the click
    // could miss a build that starts a moment later.
    EXPECT_FALSE(waitUntil(building, std::chrono::milliseconds(200)));
    EXPECT_EQ(layout().bottomTab(), tab);
}

// The deploy choice sheet.

class DeploySheetTest : public SheetContentsTest
{
protected:
    void SetUp() override
    {
        SheetContentsTest::SetUp();
        // Without a session bus the test is skipped and SetUp returns here, before the keychain
        // scope and the window exist. TearDown still runs, and resetting the empty optional does
        // nothing.
        if (!hasSessionBus())
            GTEST_SKIP() << kNoSessionBus;
        // The scope begins before the window opens and ends before the base class's teardown, so
        // the window's keyring use in a test falls inside it.
        keychain.emplace();
        openView();
    }

    void TearDown() override
    {
        keychain.reset();
        SheetContentsTest::TearDown();
    }

    // The qualified name is needed: inside the class a plain offerDeploy would find this method
    // and hide the free function.
    void offerDeploy() { ASSERT_TRUE(test::offerDeploy(*workspace)); }

    // Looked up on each call rather than kept, because tests close and reopen the sheet. It
    // dereferences what it finds, so the deploy sheet has to be open.
    QLineEdit &tokenField() const
    {
        return *frame(WorkspaceSheet::DeployChoice)->findChild<QLineEdit *>(u"vercelToken"_s);
    }
    QLabel &tip() const { return *frame(WorkspaceSheet::DeployChoice)->findChild<QLabel *>(u"tip"_s); }
    bool tipShown() const { return tip().isVisibleTo(frame(WorkspaceSheet::DeployChoice)); }

    // An optional, so that it can be made after the session bus check and ended at a chosen point
    // in TearDown.
    std::optional<KeychainScope> keychain;
};

// The order matters: tests compare it with the sheet from top to bottom and pick buttons by index.
// Index 0 needs a token; 1 and 2 work without one.
const QStringList kDeployButtons{u"Deploy to my Vercel"_s, u"Request Qel hosting (we deploy)"_s,
                                 u"Request hosting only (no deploy yet)"_s};

TEST_F(DeploySheetTest, TheSheetExplainsWarnsAndOffersThreeWaysOverCancel)
{
    // Opened without a deploy offer, which is why the tip about a successful local build is among
    // the texts.
    workspace->orchestrator().openDeploySheet();
    EXPECT_EQ(labelTexts(WorkspaceSheet::DeployChoice),
              (QStringList{u"Deploy web app"_s,
                           u"Local build first. Run never deploys. Next.js can go to your Vercel or Qel hosting."_s,
                           u"Tip: run a successful local Next.js build before deploying."_s,
                           u"Vercel token (your account)"_s}));
    EXPECT_EQ(buttonOrder(WorkspaceSheet::DeployChoice), kDeployButtons + QStringList{u"Cancel"_s});
    EXPECT_EQ(tokenField().echoMode(), QLineEdit::Password);
    // The prefix takes seven of the fifteen characters, so eight more follow it.
    EXPECT_EQ(tokenField().placeholderText().size(), 15);
    EXPECT_TRUE(tokenField().placeholderText().startsWith(u"vercel_"_s));
    EXPECT_EQ(tokenField().accessibleName(), u"Vercel token (your account)"_s);
    // The first deploy button sets the measure: the other two must be as wide, and Cancel
    // narrower.
    const int width = button(WorkspaceSheet::DeployChoice, kDeployButtons.at(0)).width();
    for (const QString &name : kDeployButtons)
        EXPECT_EQ(button(WorkspaceSheet::DeployChoice, name).width(), width) << "stretched to the full width";
    EXPECT_LT(button(WorkspaceSheet::DeployChoice, u"Cancel"_s).width(), width);
    expectEveryControlNamed(WorkspaceSheet::DeployChoice);
    QTest::keyClicks(&tokenField(), u"vercel_secret"_s);
    keepShot(WorkspaceSheet::DeployChoice, u"deploy-choice"_s);

    // Return in the field starts nothing.
    QTest::keyClick(&tokenField(), Qt::Key_Return);
    EXPECT_TRUE(sheets().isShown(WorkspaceSheet::DeployChoice));
    // A deploy would be sent some time after the key press, so the absence of a request is watched
    // for 200 ms instead of being read once.
    EXPECT_FALSE(waitUntil([this] { return standIn().count(kProvision) > 0; }, std::chrono::milliseconds(200)));
}

struct TokenFieldCase {
    std::string name;
    QString draft;
    bool vercelEnabled;
};

class DeployTokenTest : public DeploySheetTest, public ::testing::WithParamInterface<TokenFieldCase>
{
};

TEST_P(DeployTokenTest, DeployToVercelWaitsForATokenAndTheRequestsNever)
{
    // The offer comes first; without it all three deploy buttons would be off and the token would
    // make no difference.
    offerDeploy();
    workspace->orchestrator().openDeploySheet();
    // Set in the sheet state rather than typed, so the next line also checks that the field
    // follows the state.
    sheets().setVercelTokenDraft(GetParam().draft);
    EXPECT_EQ(tokenField().text(), GetParam().draft);
    EXPECT_EQ(button(WorkspaceSheet::DeployChoice, kDeployButtons.at(0)).isEnabled(), GetParam().vercelEnabled);
    // mid(1) leaves out the Vercel button, the only one that depends on the token.
    for (const QString &name : kDeployButtons.mid(1) + QStringList{u"Cancel"_s})
        EXPECT_TRUE(button(WorkspaceSheet::DeployChoice, name).isEnabled()) << name.toStdString();
}

// Spaces, tabs and line breaks alone count as no token. Blanks around a real token do not turn the
// button off, and they stay in the field as entered.
INSTANTIATE_TEST_SUITE_P(Tokens, DeployTokenTest,
                         ::testing::Values(TokenFieldCase{"empty", QString(), false},
                                           TokenFieldCase{"spaces_and_line_breaks", u"  \n \t\r\n"_s, false},
                                           TokenFieldCase{"padded", u"  vercel_abc  "_s, true}),
                         CaseName());

TEST_F(DeploySheetTest, TheStoredTokenFillsTheMaskedFieldAndClosingForgetsTheDraft)
{
    KeychainStore::Testing::set(u"vercel-secret-9"_s, u"vercel_token"_s);
    workspace->orchestrator().openDeploySheet();
    // Read from the keyring off the main thread.
    EXPECT_TRUE(waitUntil([this] { return tokenField().text() == u"vercel-secret-9"_s; }));
    // The field holds the whole token, yet neither its displayed text nor its accessible value may
    // give it away; a screen reader reads the latter.
    EXPECT_FALSE(tokenField().displayText().contains(u"secret"_s));
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(&tokenField());
    ASSERT_TRUE(field);
    EXPECT_FALSE(field->text(QAccessible::Value).contains(u"secret"_s));

    tokenField().clear();
    QTest::keyClicks(&tokenField(), u"typed-then-cancelled"_s);
    button(WorkspaceSheet::DeployChoice, u"Cancel"_s).click();
    EXPECT_FALSE(sheets().isShown(WorkspaceSheet::DeployChoice));
    // The draft is emptied on Cancel. When the sheet opens again the stored token comes back,
    // which shows that the cancelled text did not replace it in the keyring.
    EXPECT_EQ(sheets().vercelTokenDraft(), QString());
    EXPECT_EQ(standIn().count(kProvision), 0);
    workspace->orchestrator().openDeploySheet();
    EXPECT_TRUE(waitUntil([this] { return tokenField().text() == u"vercel-secret-9"_s; }));
}

TEST_F(DeploySheetTest, ATokenTypedBeforeTheKeyringAnswersIsKept)
{
    KeychainStore::Testing::set(u"vercel-secret-9"_s, u"vercel_token"_s);
    workspace->orchestrator().openDeploySheet();
    // Typed with no wait after the opening, so that the text is there before the keyring's answer
    // can fill the field.
    QTest::keyClicks(&tokenField(), u"typed-first"_s);
    // Queued behind the sheet's read: once it answers, the read has.
    EXPECT_EQ(KeychainStore::Testing::get(u"vercel_token"_s), u"vercel-secret-9"_s);
    // The late answer must not overwrite what the user typed, so the field is watched for a while
    // and may not change.
    EXPECT_FALSE(waitUntil([this] { return tokenField().text() != u"typed-first"_s; }, 200ms));
}

TEST_F(DeploySheetTest, TheTipComesAndGoesWhileTheSheetIsOpen)
{
    session().setStatus(u"failed"_s);
    workspace->orchestrator().openDeploySheet();
    EXPECT_TRUE(tipShown());
    // Kept as the measure for both directions: the sheet has to shrink when the tip goes and
    // return to exactly this height when it is back.
    const int withTip = frame(WorkspaceSheet::DeployChoice)->height();

    // Once what the build left on disk was read back.
    session().setStatus(u"success"_s);
    EXPECT_TRUE(waitUntil([this] { return !tipShown(); }));
    EXPECT_LT(frame(WorkspaceSheet::DeployChoice)->height(), withTip) << "the sheet fits what it holds";
    session().setStatus(u"failed"_s);
    // Read without waiting: a failed build brings the tip back at once, while its removal after a
    // success takes time.
    EXPECT_TRUE(tipShown());
    // The second way to lose the tip: the status still says failed here, so the flag for the last
    // local build has to be enough.
    state().setLastLocalBuildOk(true);
    EXPECT_TRUE(waitUntil([this] { return !tipShown(); }));
    state().setLastLocalBuildOk(false);
    EXPECT_TRUE(tipShown());
    EXPECT_EQ(frame(WorkspaceSheet::DeployChoice)->height(), withTip);
}

// The toolbar's Deploy reads the disk back before its sheet opens: a change another program made
// there, which the app had not read yet, withdraws the offer, turns the button off and opens no
// sheet; with nothing changed the sheet opens.
TEST_F(DeploySheetTest, TheToolbarsDeployReadsTheDiskBackBeforeItsSheetOpens)
{
    offerDeploy();
    auto *deploy = view->findChild<QPushButton *>(u"actionDeploy"_s);
    ASSERT_NE(deploy, nullptr);
    ASSERT_TRUE(waitUntil([deploy] { return deploy->isEnabled(); }));
    // Written through QFile and not through the files store, so the app has no notice of the
    // change until it reads the disk.
    const QString path = files().localRoot() + u"/lib/main.dart"_s;
    QFile main(path);
    ASSERT_TRUE(main.open(QIODevice::WriteOnly | QIODevice::Truncate));
    main.write("void main() { print('another editor'); }");
    // Closing flushes the new text to the disk, which has to be there before the click makes the
    // app read it back.
    main.close();

    deploy->click();

    const QString why = DeployOffer::filesChanged(DeployOffer::CheckAgain::Run);
    // The click only starts the reading. It is over when the offer is withdrawn and the pending
    // mark is down, and only then do the checks below mean anything.
    ASSERT_TRUE(waitUntil([this] { return !workspace->deployOffer().holds() && !sheets().deployPending(); }));
    // Also rules out a sheet that is queued to open later, which a test of what is showing would
    // miss.
    EXPECT_FALSE(sheets().isShownOrWaiting(WorkspaceSheet::DeployChoice));
    EXPECT_TRUE(waitUntil([deploy] { return !deploy->isEnabled(); }));
    EXPECT_EQ(deploy->toolTip(), why);
    ASSERT_FALSE(workspace->chat().lines().isEmpty());
    // The chat gives the same reason as the button's tooltip, with a full stop added.
    EXPECT_EQ(workspace->chat().lines().constLast().text, why + u'.');

    // A check passes again on the files as they are now.
    state().setLastLocalBuildOk(false);
    offerDeploy();
    ASSERT_TRUE(waitUntil([deploy] { return deploy->isEnabled(); }));
    deploy->click();
    EXPECT_TRUE(waitUntil([this] { return sheets().isShown(WorkspaceSheet::DeployChoice); }));
}

// The sheet open while the files change (a file from the agents, a change read back from disk):
// none of its buttons deploys until a check passes again, and each says why.
TEST_F(DeploySheetTest, WhileNoDeployIsOfferedTheButtonsSayWhy)
{
    offerDeploy();
    workspace->orchestrator().openDeploySheet();
    // With a token in place, the Vercel button is enabled as well, so all three start on and can
    // be seen going off.
    sheets().setVercelTokenDraft(u"vercel_tok"_s);
    for (const QString &name : kDeployButtons)
        ASSERT_TRUE(button(WorkspaceSheet::DeployChoice, name).isEnabled()) << name.toStdString();
    ASSERT_FALSE(tipShown());

    // constFirst() on the next line needs a list that is not empty.
    ASSERT_FALSE(files().files().isEmpty());
    // A change in the content of a single file is enough to withdraw the offer, and the buttons
    // are checked without waiting in between.
    files().updateFile(files().files().constFirst().path(), u"changed after the build"_s);
    const QString why =
        u"The project's files changed since its last successful local run — press Run again before deploying"_s;
    for (const QString &name : kDeployButtons) {
        const QPushButton &shown = button(WorkspaceSheet::DeployChoice, name);
        EXPECT_FALSE(shown.isEnabled()) << name.toStdString();
        EXPECT_EQ(shown.toolTip(), why) << name.toStdString();
    }
    EXPECT_TRUE(tipShown());

    // Stands in for a new run that ends well. The offer returns only after the files were read
    // back, so the button is awaited; the hosting button is used as it needs no token.
    session().setStatus(u"running"_s);
    session().setStatus(u"success"_s);
    ASSERT_TRUE(waitUntil([this] { return button(WorkspaceSheet::DeployChoice, kDeployButtons.at(1)).isEnabled(); }));
    EXPECT_FALSE(tipShown());
    EXPECT_EQ(standIn().count(kProvision), 0);
}

TEST_F(DeploySheetTest, ATokenEnteredThroughTheAccessibilityInterfaceEnablesDeploy)
{
    offerDeploy();
    workspace->orchestrator().openDeploySheet();
    QPushButton &deploy = button(WorkspaceSheet::DeployChoice, kDeployButtons.at(0));
    // The deploy is offered, so the missing token is all that keeps this button off.
    ASSERT_FALSE(deploy.isEnabled());
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(&tokenField());
    ASSERT_TRUE(field && field->editableTextInterface());
    field->editableTextInterface()->insertText(0, u"vercel_spoken"_s);
    ASSERT_TRUE(deploy.isEnabled());

    deploy.click();
    ASSERT_TRUE(waitUntil([this] { return standIn().count(kProvision) == 1; }));
    // The token entered without the keyboard must be the one that is sent, not just enough to
    // enable the button.
    EXPECT_EQ(standIn().requests(kProvision).constFirst().json.value("vercelToken"_L1).toString(), u"vercel_spoken"_s);
}

TEST_F(DeploySheetTest, ADeployOfferWhileAnotherSheetShowsOpensTheDeploySheetOnceItCloses)
{
    offerDeploy();
    KeychainStore::Testing::set(u"vercel-secret-9"_s, u"vercel_token"_s);
    awaitTask(workspace->orchestrator().openHistory());
    ASSERT_TRUE(sheets().isShown(WorkspaceSheet::History));
    // The History sheet stays in front; the chat announces the choice, and the deploy sheet waits
    // for its turn.
    awaitTask(workspace->orchestrator().handleChatBuildAction(ChatBuildAction::offerDeploy()));
    EXPECT_TRUE(sheets().isShown(WorkspaceSheet::History));
    EXPECT_FALSE(sheets().isShown(WorkspaceSheet::DeployChoice));
    EXPECT_TRUE(workspace->chat().lines().constLast().text.endsWith(u"Use the Deploy sheet to choose."_s));

    button(WorkspaceSheet::History, u"Close"_s).click();
    ASSERT_TRUE(waitUntil([this] { return sheets().isShown(WorkspaceSheet::DeployChoice); }));
    // The state can say the sheet is shown before its frame exists, and tokenField() below would
    // dereference null.
    ASSERT_TRUE(waitUntil([this] { return frame(WorkspaceSheet::DeployChoice) != nullptr; }));
    // The stored token has to arrive on this path too, where the sheet was opened by the closing
    // of another one.
    EXPECT_TRUE(waitUntil([this] { return tokenField().text() == u"vercel-secret-9"_s; }));
}

// A button and the mode that its request must carry in the JSON body.
struct DeployButtonCase {
    std::string name;
    QString button;
    QString mode;
};

class DeployButtonTest : public DeploySheetTest, public ::testing::WithParamInterface<DeployButtonCase>
{
};

TEST_P(DeployButtonTest, EachButtonClosesTheSheetBeforeItsDeployStarts)
{
    offerDeploy();
    const DeployButtonCase &c = GetParam();
    workspace->orchestrator().openDeploySheet();
    QTest::keyClicks(&tokenField(), u"  vercel_tok  "_s);
    // The reply is held back, so the test can look at the sheet while the deploy is under way.
    holdNext(kProvision, ScriptedReply::json(200, {{u"url"_s, u"https://a.example"_s}}));
    button(WorkspaceSheet::DeployChoice, c.button).click();
    // Read right after the click, before any wait: closing the sheet and dropping the draft belong
    // to the press itself.
    EXPECT_FALSE(sheets().isShown(WorkspaceSheet::DeployChoice));
    EXPECT_EQ(sheets().vercelTokenDraft(), QString()) << "the draft goes with the sheet";
    // The deploy is on its way with the sheet already gone.
    waitForHeldReply();
    EXPECT_FALSE(sheets().isShown(WorkspaceSheet::DeployChoice));
    standIn().releaseHeld();
    ASSERT_EQ(standIn().count(kProvision), 1);
    const QJsonObject body = standIn().requests(kProvision).constFirst().json;
    EXPECT_EQ(body.value("mode"_L1).toString(), c.mode);
    // Only this mode is checked for a token; the two hosting requests are checked for their mode
    // alone.
    if (c.mode == u"user_vercel"_s) {
        EXPECT_EQ(body.value("vercelToken"_L1).toString(), u"vercel_tok"_s) << "typed with spaces, sent trimmed";
    }
}

INSTANTIATE_TEST_SUITE_P(Buttons, DeployButtonTest,
                         ::testing::Values(DeployButtonCase{"vercel", kDeployButtons.at(0), u"user_vercel"_s},
                                           DeployButtonCase{"hosting", kDeployButtons.at(1), u"platform"_s},
                                           DeployButtonCase{"request", kDeployButtons.at(2), u"request"_s}),
                         CaseName());

TEST_F(DeploySheetTest, WhileADeployIsPendingTheDeployButtonsWait)
{
    offerDeploy();
    holdNext(kProvision, ScriptedReply::json(200, {{u"url"_s, u"https://a.example"_s}}));
    workspace->orchestrator().openDeploySheet();
    button(WorkspaceSheet::DeployChoice, kDeployButtons.at(1)).click();
    waitForHeldReply();
    // Opened again while the first deploy still waits for its reply.
    workspace->orchestrator().openDeploySheet();
    // With a token entered, only the pending deploy can be what keeps the Vercel button off.
    sheets().setVercelTokenDraft(u"vercel_tok"_s);
    for (const QString &name : kDeployButtons)
        EXPECT_FALSE(button(WorkspaceSheet::DeployChoice, name).isEnabled()) << name.toStdString();
    EXPECT_TRUE(button(WorkspaceSheet::DeployChoice, u"Cancel"_s).isEnabled());

    standIn().releaseHeld();
    ASSERT_TRUE(waitUntil([this] { return !sheets().deployPending(); }));
    for (const QString &name : kDeployButtons)
        EXPECT_TRUE(button(WorkspaceSheet::DeployChoice, name).isEnabled()) << name.toStdString();
    // Still the one request from the first press; opening the sheet again sent nothing.
    EXPECT_EQ(standIn().count(kProvision), 1);
}

// The history sheet.

TEST_F(SheetContentsTest, TheHistorySaysNoSnapshotsYetUntilLoadedThenWhatTheStoreSays)
{
    // The snapshot list (read with the chat history) has not come yet.
    holdNext(kHistory, ScriptedReply::json(200, {{u"messages"_s, QJsonArray()}, {u"snapshots"_s, QJsonArray()}}));
    // showView and not openView: the sheet is to be seen while the history read of the open
    // sequence is still held.
    showView();
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
    sheets().setShown(WorkspaceSheet::History, true);
    auto *status = frame(WorkspaceSheet::History)->findChild<QLabel *>(u"status"_s);
    auto *empty = frame(WorkspaceSheet::History)->findChild<QLabel *>(u"emptyText"_s);
    // The sheet's own text before anything is loaded ends with a full stop. The store's text after
    // the load has none, so the two checks tell the two states apart.
    EXPECT_EQ(empty->text(), u"No snapshots yet."_s);
    EXPECT_EQ(status->text(), QString());

    standIn().releaseHeld();
    ASSERT_TRUE(waitUntil([this] { return !history().status().isEmpty(); }));
    EXPECT_EQ(empty->text(), u"No snapshots yet"_s);
    EXPECT_EQ(status->text(), u"No snapshots yet"_s);

    // Queued before the button is pressed, so the refresh gets a gateway error with an HTML body.
    // The sheet must show a message in its place and none of the markup.
    standIn().enqueue(kHistory, ScriptedReply::raw(502, "<html>Bad gateway</html>", "text/html"));
    button(WorkspaceSheet::History, u"Refresh history"_s).click();
    ASSERT_TRUE(waitUntil([&] { return status->text() != u"No snapshots yet"_s; }));
    EXPECT_EQ(empty->text(), status->text());
    EXPECT_FALSE(status->text().contains(u"<html>"_s));
}

class HistorySheetTest : public SheetContentsTest
{
protected:
    void SetUp() override
    {
        SheetContentsTest::SetUp();
        // Both snapshots exist in the cloud before the window opens. The first holds the two
        // seeded files and has markup in its label; "Second" is newer, so it is at index 0 of the
        // list, and holds no file at all.
        standIn().state().takeSnapshot(u"p1"_s, u"First <b>draft</b>"_s, cloudFiles());
        standIn().state().takeSnapshot(u"p1"_s, u"Second"_s, {});
        openView();
        state().sheets().setShown(WorkspaceSheet::History, true);
    }

    QList<QPushButton *> revertButtons() const
    {
        return frame(WorkspaceSheet::History)->findChildren<QPushButton *>(u"revert"_s);
    }

    // The Revert of the snapshot of that label: named after its label and its time.
    QPushButton &revertOf(const QString &label) const
    {
        // The comma and space after the label keep a label from matching a longer one that begins
        // with it; "Second" does not match "Second draft".
        for (QPushButton *revert : revertButtons()) {
            if (revert->accessibleName().startsWith(u"Revert to "_s + label + u", "_s))
                return *revert;
        }
        throw std::runtime_error("no Revert for " + label.toStdString());
    }

    // A row's Revert asks first; its "Revert" goes ahead.
    void revertTo(const QString &label)
    {
        revertOf(label).click();
        // Checks that the row's button only asked. The next line finds the confirming button by
        // its exact name, "Revert", while the names of the row buttons go on with a label and a
        // time.
        ASSERT_TRUE(sheets().revertAsked());
        button(WorkspaceSheet::History, u"Revert"_s).click();
    }
};

TEST_F(HistorySheetTest, EachSnapshotIsARowWithItsCountTimeAndRevert)
{
    const QList<ProjectSnapshotMeta> &snapshots = history().snapshots();
    // Guards the at(0) and at(1) below, which need both entries.
    ASSERT_EQ(snapshots.size(), 2);
    const QStringList texts = labelTexts(WorkspaceSheet::History);
    EXPECT_EQ(texts.mid(0, 2),
              (QStringList{
                  u"History & revert"_s,
                  u"Snapshots of edits/updates — revert restores project files. Chat history stays in the panel."_s}));
    // This computer's time to the second, not the service's UTC text.
    const QString time = SheetRules::snapshotTime(snapshots.at(1).createdAt);
    // The expected time is worked out here with Qt alone, so the rule that the sheet uses is
    // checked against a separate calculation.
    EXPECT_EQ(time, QDateTime::fromString(snapshots.at(1).createdAt, Qt::ISODateWithMs)
                        .toLocalTime()
                        .toString(u"yyyy-MM-dd HH:mm:ss"_s));
    EXPECT_TRUE(texts.contains(u"First <b>draft</b>"_s)) << "shown as plain text";
    EXPECT_TRUE(texts.contains(u"2 files · "_s + time));
    EXPECT_TRUE(texts.contains(u"0 files · "_s + SheetRules::snapshotTime(snapshots.at(0).createdAt)));
    EXPECT_EQ(texts.indexOf(u"Second"_s) < texts.indexOf(u"First <b>draft</b>"_s), true) << "newest first";
    // Plain text everywhere, so a label with tags in it appears as typed instead of being
    // rendered.
    for (QLabel *label : frame(WorkspaceSheet::History)->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(revertButtons().size(), 2);
    // The time in the accessible name tells apart two snapshots that have the same label.
    EXPECT_TRUE(named<QPushButton>(*frame(WorkspaceSheet::History),
                                   u"Revert to Second, "_s + SheetRules::snapshotTime(snapshots.at(0).createdAt)));
    expectEveryControlNamed(WorkspaceSheet::History);
    keepShot(WorkspaceSheet::History, u"history"_s);
}

TEST_F(HistorySheetTest, WhileARevertRunsEveryRevertWaitsAndTheOtherButtonsDoNot)
{
    // Holding the reply keeps the revert running for as long as the checks below need.
    holdNext(kRevert, ScriptedReply::json(200, {{u"ok"_s, true}}));
    revertTo(u"First <b>draft</b>"_s);
    waitForHeldReply();
    EXPECT_TRUE(history().isBusy());
    // One list: the begin and end of two separately made lists would walk off the first.
    const QList<QPushButton *> reverts = revertButtons();
    // none_of is true for an empty list, so without this line the check would pass with no Revert
    // button at all.
    ASSERT_FALSE(reverts.isEmpty());
    EXPECT_TRUE(
        std::none_of(reverts.cbegin(), reverts.cend(), [](const QPushButton *revert) { return revert->isEnabled(); }));
    for (const QString &name : {u"Refresh history"_s, u"Save snapshot now"_s, u"Close"_s})
        EXPECT_TRUE(button(WorkspaceSheet::History, name).isEnabled()) << name.toStdString();
    EXPECT_TRUE(sheets().isShown(WorkspaceSheet::History)) << "the sheet stays open";

    standIn().releaseHeld();
    // This snapshot takes no file off the disk, so the sheet closes by itself. A revert that
    // removes files leaves it open to name them.
    ASSERT_TRUE(waitUntil([this] { return !sheets().isShown(WorkspaceSheet::History); }));
    EXPECT_EQ(workspace->chat().lines().constLast().text,
              u"Reverted project to “First <b>draft</b>” (local + cloud)."_s);
}

TEST_F(HistorySheetTest, ARefusedRevertKeepsTheSheetOpenWithTheErrorAndAddsNoLine)
{
    standIn().enqueue(kRevert, ScriptedReply::json(409, {{u"error"_s, u"Snapshot is being restored"_s}}));
    // Counted before the attempt, since a refused revert must leave the chat as it was.
    const qsizetype lines = workspace->chat().lines().size();
    revertTo(u"Second"_s);
    auto *status = frame(WorkspaceSheet::History)->findChild<QLabel *>(u"status"_s);
    ASSERT_TRUE(waitUntil([&] { return status->text() == u"Snapshot is being restored"_s; }));
    // The error text can appear before the store is free again, and the Revert buttons are enabled
    // only after that.
    ASSERT_TRUE(waitUntil([this] { return !history().isBusy(); }));
    EXPECT_TRUE(sheets().isShown(WorkspaceSheet::History));
    EXPECT_EQ(workspace->chat().lines().size(), lines);
    EXPECT_TRUE(revertButtons().constFirst()->isEnabled());
}

// A Revert asks in the list's place, naming the snapshot and saying the current files are kept;
// Cancel sends nothing and changes nothing.
TEST_F(HistorySheetTest, ARevertAsksFirstAndCancelChangesNothing)
{
    // The copies on disk and in the cloud are noted before the question is asked, to compare both
    // after Cancel.
    const QByteArray before = fileContent(root, u"lib/main.dart"_s);
    const QList<standin::StoredFile> cloudBefore = cloudFiles();
    // Pressed directly instead of through revertTo, which would also confirm.
    revertOf(u"First <b>draft</b>"_s).click();

    auto *question = frame(WorkspaceSheet::History)->findChild<QWidget *>(u"revertQuestion"_s);
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->isVisibleTo(frame(WorkspaceSheet::History)));
    const QStringList texts = labelTexts(WorkspaceSheet::History);
    EXPECT_TRUE(texts.contains(u"Revert to “First <b>draft</b>”?"_s)) << texts.join(u" | "_s).toStdString();
    const ProjectSnapshotMeta &asked = history().snapshots().at(1);
    EXPECT_TRUE(texts.contains(SheetRules::revertExplanation(asked, sheets().revertOutlook())));
    // The check above builds its expected text with the same function as the sheet, so it would
    // accept any wording; this one pins the promise that matters.
    EXPECT_TRUE(
        SheetRules::revertExplanation(asked, sheets().revertOutlook()).contains(u"The current files are kept"_s));
    // The question takes the place of the snapshot list, which has to be hidden meanwhile.
    EXPECT_FALSE(frame(WorkspaceSheet::History)
                     ->findChild<QWidget *>(u"snapshots"_s)
                     ->isVisibleTo(frame(WorkspaceSheet::History)));
    EXPECT_EQ(frame(WorkspaceSheet::History)->focusWidget(), &button(WorkspaceSheet::History, u"Cancel"_s))
        << "a stray Return reverts nothing";
    expectEveryControlNamed(WorkspaceSheet::History);
    keepShot(WorkspaceSheet::History, u"history-revert-question"_s);

    button(WorkspaceSheet::History, u"Cancel"_s).click();
    EXPECT_FALSE(sheets().revertAsked());
    EXPECT_FALSE(question->isVisibleTo(frame(WorkspaceSheet::History)));
    EXPECT_EQ(revertButtons().size(), 2);
    EXPECT_TRUE(std::all_of(revertButtons().cbegin(), revertButtons().cend(),
                            [](const QPushButton *revert) { return revert->isEnabled(); }));
    // Counts snapshot requests as well as reverts, because saving the current state would already
    // be a change.
    EXPECT_FALSE(waitUntil([this] { return standIn().count(kSnapshot) + standIn().count(kRevert) > 0; }, 200ms))
        << "nothing was sent";
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), before);
    EXPECT_EQ(cloudFiles(), cloudBefore);
    // No copy of the current files was set aside either.
    EXPECT_TRUE(QDir(root + u"/.qel/backup"_s).isEmpty());
}

// The set-aside folders, newest first, each over the files kept in it.
TEST_F(HistorySheetTest, TheSetAsidePageListsEveryBackupFolderWithItsFiles)
{
    // SetUp left the sheet open on the snapshots. It is closed first, so that showSetAside has to
    // open it on the other page.
    button(WorkspaceSheet::History, u"Close"_s).click();
    putFile(root, u".qel/backup/20261214-200111/app/page.tsx"_s, "export default 1;\n");
    putFile(root, u".qel/backup/20261214-200111/lib/old.dart"_s, "void old() {}\n");
    putFile(root, u".qel/backup/20261215-090000/README.md"_s, "# Kept\n");
    awaitTask(workspace->orchestrator().showSetAside());
    ASSERT_TRUE(frame(WorkspaceSheet::History));
    EXPECT_EQ(sheets().historyPage(), HistoryPage::SetAside);
    auto *tree = frame(WorkspaceSheet::History)->findChild<QTreeView *>(u"setAsideFolders"_s);
    ASSERT_TRUE(tree);
    // The folders are listed some time after the sheet opens, so the rows are awaited before the
    // model is read.
    ASSERT_TRUE(waitUntil([tree] { return tree->model()->rowCount() == 2; }));
    EXPECT_TRUE(tree->isVisibleTo(frame(WorkspaceSheet::History)));
    const QAbstractItemModel &model = *tree->model();
    // The folder with the later stamp was put there last and comes first; its row counts the
    // single file it holds.
    EXPECT_EQ(model.index(0, 0).data().toString(), u".qel/backup/20261215-090000/ · 1 file(s)"_s);
    const QModelIndex older = model.index(1, 0);
    EXPECT_EQ(older.data().toString(), u".qel/backup/20261214-200111/ · 2 file(s)"_s);
    // The files are child rows of their folder, named by their path inside it.
    ASSERT_EQ(model.rowCount(older), 2);
    EXPECT_EQ(model.index(0, 0, older).data().toString(), u"app/page.tsx"_s);
    EXPECT_EQ(model.index(1, 0, older).data().toString(), u"lib/old.dart"_s);
    EXPECT_TRUE(named<QWidget>(*frame(WorkspaceSheet::History), u"Set-aside files"_s));
    expectEveryControlNamed(WorkspaceSheet::History);
    keepShot(WorkspaceSheet::History, u"history-set-aside"_s);

    // The snapshots are a tab away, and the next opening starts on them.
    auto *pages = frame(WorkspaceSheet::History)->findChild<QTabBar *>(u"historyPages"_s);
    ASSERT_TRUE(pages);
    // The tab counts the folders, which are two, and not the three files in them.
    EXPECT_EQ(pages->tabText(1), u"Set aside (2)"_s);
    pages->setCurrentIndex(0);
    EXPECT_EQ(sheets().historyPage(), HistoryPage::Snapshots);
    EXPECT_TRUE(frame(WorkspaceSheet::History)
                    ->findChild<QWidget *>(u"snapshots"_s)
                    ->isVisibleTo(frame(WorkspaceSheet::History)));
    // Back to the set-aside page before closing; otherwise the check after the next opening would
    // pass without any reset.
    pages->setCurrentIndex(1);
    button(WorkspaceSheet::History, u"Close"_s).click();
    awaitTask(workspace->orchestrator().openHistory());
    EXPECT_EQ(sheets().historyPage(), HistoryPage::Snapshots);
}

TEST_F(HistorySheetTest, ARevertThatTookFilesOffTheDiskStaysOpenAndNamesThemAndWhereTheyAreKept)
{
    auto *note = frame(WorkspaceSheet::History)->findChild<QLabel *>(u"revertNote"_s);
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->isVisibleTo(frame(WorkspaceSheet::History)));
    // "Second" holds no file: every file of the project leaves the disk.
    revertTo(u"Second"_s);
    ASSERT_TRUE(waitUntil([&] { return note->isVisibleTo(frame(WorkspaceSheet::History)); }));
    // The name of the backup folder is not known beforehand, so it is read from the disk. One
    // revert must make exactly one folder.
    const QStringList backups = QDir(root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(note->text(),
              u"Removed from disk, kept in .qel/backup/"_s + backups.constFirst() + u": lib/main.dart, pubspec.yaml"_s);
    EXPECT_EQ(note->textFormat(), Qt::PlainText);
    EXPECT_TRUE(sheets().isShown(WorkspaceSheet::History));
    // The directory goes too once its only file was moved away.
    EXPECT_FALSE(existsAt(root, u"lib"_s));
    expectEveryControlNamed(WorkspaceSheet::History);
    keepShot(WorkspaceSheet::History, u"history-revert-note"_s);

    button(WorkspaceSheet::History, u"Close"_s).click();
    sheets().setShown(WorkspaceSheet::History, true);
    // The note is looked up again in the current frame, as the pointer from before may belong to
    // the sheet that was closed.
    EXPECT_FALSE(frame(WorkspaceSheet::History)
                     ->findChild<QLabel *>(u"revertNote"_s)
                     ->isVisibleTo(frame(WorkspaceSheet::History)))
        << "a note tells of the revert the open sheet made";
}

// As a new user would: save a snapshot, edit, revert, and see the old text again.
TEST_F(SheetContentsTest, SaveEditRevertBringsTheOldTextBack)
{
    openView();
    files().setSelectedPath(u"lib/main.dart"_s);
    named<QPushButton>(*view, u"History"_s)->click();
    ASSERT_TRUE(frame(WorkspaceSheet::History));
    button(WorkspaceSheet::History, u"Save snapshot now"_s).click();
    // The list can grow before the store is free again, so both are awaited before the sheet is
    // closed.
    ASSERT_TRUE(waitUntil([this] { return history().snapshots().size() == 1 && !history().isBusy(); }));
    EXPECT_EQ(history().snapshots().constFirst().label, u"Manual snapshot"_s);
    button(WorkspaceSheet::History, u"Close"_s).click();
    EXPECT_FALSE(sheets().isShown(WorkspaceSheet::History));

    auto *editor = view->findChild<QPlainTextEdit *>(u"codeEditor"_s);
    ASSERT_TRUE(editor);
    // A widget gets the keyboard focus only in the active window, and the typing below depends on
    // it.
    QApplication::setActiveWindow(view.get());
    editor->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([editor] { return editor->hasFocus(); }));
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, u" // changed"_s);
    ASSERT_EQ(state().editorText(), u"void main() {} // changed"_s);
    // Proves that the edit is there and not yet saved, so the revert has something to undo.
    ASSERT_TRUE(files().isDirty());

    // A click on History takes the keyboard from the editor, which ends its editing.
    auto *historyButton = named<QPushButton>(*view, u"History"_s);
    // click() in code does not move the focus as a real mouse press does, so the move is made by
    // hand.
    historyButton->setFocus(Qt::MouseFocusReason);
    ASSERT_FALSE(editor->hasFocus());
    historyButton->click();
    ASSERT_TRUE(waitUntil([this] { return !history().snapshots().isEmpty(); }));
    QPushButton *revert = nullptr;
    // Searched by label, since the order and number of the rows are not fixed here. With several
    // matches the last one wins, which is the oldest, as the list is newest first.
    for (QPushButton *row : frame(WorkspaceSheet::History)->findChildren<QPushButton *>(u"revert"_s)) {
        if (row->accessibleName().startsWith(u"Revert to Manual snapshot, "_s))
            revert = row;
    }
    ASSERT_TRUE(revert);
    revert->click();
    button(WorkspaceSheet::History, u"Revert"_s).click();
    ASSERT_TRUE(waitUntil([this] { return !sheets().isShown(WorkspaceSheet::History); }));
    // The old text has to be back in all places: the editor widget, the window state and the
    // cloud. The store must also hold no unsaved edit, or the undone change could be written
    // again.
    EXPECT_EQ(editor->toPlainText(), u"void main() {}"_s);
    EXPECT_EQ(state().editorText(), u"void main() {}"_s);
    EXPECT_EQ(cloudFiles().constFirst().content, u"void main() {}"_s);
    EXPECT_FALSE(files().isDirty());
}

} // namespace
