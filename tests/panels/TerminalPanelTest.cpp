/*
 * Tests the terminal panel from its two static helpers up to real shell commands typed into its
 * field. The panel, the store and the log view form a chain: Return or the run button hands the
 * line to the TerminalStore, which runs it and collects the transcript, and the log then catches
 * up. That last step happens later, so tests wait for the log or the store instead of reading
 * straight after a change. Lines entered while a command runs are queued behind it, and Stop
 * discards that queue.
 */
#include "workspace/panels/TerminalPanel.h"

#include "workspace/editor/SelectAllLogs.h"
#include "workspace/editor/SelectableLogView.h"
#include "workspace/editor/TerminalStore.h"

#include "support/TestCases.h"
#include "support/ViewTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

struct PromptCase {
    std::string name;
    QString cwd; // "<home>" is the home folder
    QString label;
};

class PromptLabelTest : public ::testing::TestWithParam<PromptCase>
{
};

TEST_P(PromptLabelTest, ShowsTheFolderWithTheHomeFolderAsTilde)
{
    // The home folder differs between machines, so the placeholder is filled in at run time.
    // GetParam() is const and replace() edits in place, hence the copy.
    const QString cwd = QString(GetParam().cwd).replace(u"<home>"_s, QDir::homePath());
    // The label is filled in too, for the case where the home path stays visible: with /home/u,
    // "/srv/home/u" must not turn into "/srv~".
    EXPECT_EQ(TerminalPanel::promptLabel(cwd), QString(GetParam().label).replace(u"<home>"_s, QDir::homePath()));
}

INSTANTIATE_TEST_SUITE_P(Folders, PromptLabelTest,
                         ::testing::Values(PromptCase{"home", u"<home>"_s, u"~ %"_s},
                                           PromptCase{"below", u"<home>/app"_s, u"~/app %"_s},
                                           PromptCase{"elsewhere", u"/tmp"_s, u"/tmp %"_s},
                                           PromptCase{"homeNotLeading", u"/srv<home>"_s, u"/srv<home> %"_s}),
                         CaseName());

TEST(TerminalPanelRun, IsEnabledOnlyForMoreThanBlanks)
{
    EXPECT_FALSE(TerminalPanel::canRun(QString()));
    EXPECT_FALSE(TerminalPanel::canRun(u"  \t "_s));
    EXPECT_TRUE(TerminalPanel::canRun(u" ls "_s));
    // A lone newline counts as something to run, so blank here means spaces and tabs.
    EXPECT_TRUE(TerminalPanel::canRun(u"\n"_s));
}

class TerminalPanelTest : public ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        panel.resize(600, 300);
        panel.show();
    }

    QLineEdit &field() const { return *panel.findChild<QLineEdit *>(u"command"_s); }
    // Finds a button by its accessible name, or returns null when no button carries it.
    QPushButton *button(const QString &name) const
    {
        for (QPushButton *candidate : panel.findChildren<QPushButton *>()) {
            if (candidate->accessibleName() == name)
                return candidate;
        }
        return nullptr;
    }

    TerminalStore terminal{QDir::temp().filePath(u"no-bridge-log"_s)};
    SelectAllLogs broadcast;
    // The panel is declared last because it refers to the two members above; it is built after
    // them and destroyed before them.
    TerminalPanel panel{terminal, broadcast};
};

TEST_F(TerminalPanelTest, ShowsTheTranscriptInALogViewOnTheTerminalChannel)
{
    EXPECT_EQ(panel.log().channel(), u"terminal"_s);
    EXPECT_EQ(panel.log().text(), terminal.lines().join(u'\n'));
    // The tilde shows that the store starts out in the home folder.
    EXPECT_EQ(panel.findChild<QLabel *>(u"prompt"_s)->text(), u"~ %"_s);
    EXPECT_EQ(field().placeholderText(), u"command"_s);
    EXPECT_EQ(field().accessibleName(), u"Command"_s);

    terminal.append(u"[qel] hello"_s);
    // The leading newline in the expected ending proves that the text was added as a line of its
    // own.
    EXPECT_TRUE(waitUntil([this] { return panel.log().text().endsWith(u"\n[qel] hello"_s); }));
}

// One named change to the store. The steps run in sequence on the same transcript, so each starts
// from what the previous one left.
struct TranscriptStep {
    std::string name;
    std::function<void(TerminalStore &)> change;
};

// The log is handed only what left and what arrived; after any mix of them it shows the
// transcript exactly, line for line.
TEST_F(TerminalPanelTest, TheLogShowsTheTranscriptThroughAppendsCutsAndClears)
{
    // Gives, for a count of 3 and the prefix d, the text "d0", "d1" and "d2" joined by newlines,
    // with none at the end.
    const auto numbered = [](int count, const QString &prefix) {
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines.append(prefix + QString::number(i));
        return lines.join(u'\n');
    };
    const QList<TranscriptStep> steps{
        {"aFewLines", [&](TerminalStore &t) { t.append(numbered(10, u"a"_s)); }},
        {"overTheBoundAtOnce", [&](TerminalStore &t) { t.append(numbered(5000, u"b"_s)); }},
        {"overTheBoundLineByLine",
         [](TerminalStore &t) {
             // Going over the bound one line at a time makes the store drop old lines bit by bit,
             // unlike the single large append before it.
             for (int i = 0; i < 1500; ++i)
                 t.append(u"c"_s + QString::number(i));
         }},
        {"aLineWithACarriageReturn", [](TerminalStore &t) { t.append(u"progress\rdone"_s); }},
        {"clear", [](TerminalStore &t) { t.clear(); }},
        {"afterClear", [&](TerminalStore &t) { t.append(numbered(3, u"d"_s)); }},
        {"clearAndAppendInOneRefresh",
         [](TerminalStore &t) {
             // Both changes happen before the event loop runs again, so the log has to cope with a
             // cut and an arrival in one go.
             t.clear();
             t.append(u"fresh"_s);
         }},
    };
    for (const TranscriptStep &step : steps) {
        step.change(terminal);
        // The expected text is taken from the store after the change, so the test need not know
        // where the bound lies.
        const QString expected = terminal.lines().join(u'\n');
        EXPECT_TRUE(waitUntil([&] { return panel.log().text() == expected; })) << step.name;
        // A text document has at least one block even when empty, so this count also requires the
        // store to keep a line after a clear.
        EXPECT_EQ(panel.log().document()->blockCount(), terminal.lines().size()) << step.name;
        // text() keeps the carriage return while the document shows a space in its place:
        // "progress\rdone" is displayed as "progress done".
        EXPECT_EQ(panel.log().document()->toPlainText(), QString(expected).replace(u'\r', u' ')) << step.name;
    }
}

TEST_F(TerminalPanelTest, TypingAndReturnRunTheCommandAndStopTakesRunsPlaceUntilItEnds)
{
    QPushButton *run = button(u"Run command"_s);
    QPushButton *stop = button(u"Stop"_s);
    ASSERT_NE(run, nullptr);
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(run->isEnabled());

    QTest::keyClicks(&field(), u"   "_s);
    EXPECT_EQ(terminal.command(), u"   "_s);
    EXPECT_FALSE(run->isEnabled());
    // Return on blanks must neither run anything nor wipe what was typed.
    QTest::keyClick(&field(), Qt::Key_Return);
    EXPECT_EQ(terminal.command(), u"   "_s);

    field().clear();
    // Field and store are both emptied, so the next keystrokes start from nothing on either side.
    terminal.setCommand(QString());
    // The short sleep keeps the command running while the checks after Return look at the busy
    // state.
    QTest::keyClicks(&field(), u"sleep 0.3; echo ran"_s);
    EXPECT_TRUE(run->isEnabled());
    QTest::keyClick(&field(), Qt::Key_Return);
    EXPECT_EQ(field().text(), QString());
    EXPECT_TRUE(field().isEnabled()) << "typing goes on while the command runs";
    EXPECT_TRUE(stop->isVisible());
    EXPECT_FALSE(run->isVisible());

    // The echoed command line ends in "ran" as well. The newline before it makes sure that the
    // output is meant.
    EXPECT_TRUE(waitUntil([this] { return panel.log().text().endsWith(u"\nran"_s); }));
    EXPECT_TRUE(field().isEnabled());
    EXPECT_TRUE(run->isVisible());
    EXPECT_FALSE(stop->isVisible());
}

// As the user types: into whatever has the keyboard, never straight into the field.
class TerminalPanelTypingTest : public TerminalPanelTest
{
protected:
    void SetUp() override
    {
        TerminalPanelTest::SetUp();
        panel.activateWindow();
        // QApplication::focusWidget() is null unless a window of the application is active, so
        // typing has to wait for that.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
        field().setFocus();
    }

    void typeLine(const QString &line)
    {
        QWidget *focused = QApplication::focusWidget();
        // Checked for each line, so a panel that lets go of the keyboard between two commands
        // fails here.
        ASSERT_EQ(focused, &field());
        QTest::keyClicks(focused, line);
        QTest::keyClick(focused, Qt::Key_Return);
    }

    // The transcript's lines from the first echo of the given command on.
    QStringList linesFrom(const QString &echo) const
    {
        const QStringList &lines = terminal.lines();
        // The whole line must match, prompt included, so output that merely contains the command
        // is not taken for its echo. Without a match the result is an empty list.
        const qsizetype first = lines.indexOf(terminal.promptPrefix() + echo);
        return first < 0 ? QStringList() : lines.mid(first);
    }
};

TEST_F(TerminalPanelTypingTest, TwoCommandsTypedInARowBothRunInOrder)
{
    typeLine(u"echo one"_s);
    typeLine(u"echo two"_s);
    EXPECT_EQ(field().text(), QString()) << "both lines were taken";

    // Waiting for idle alone might be satisfied too early; the last line shows that the second
    // command has really finished.
    ASSERT_TRUE(waitUntil([this] { return !terminal.isBusy() && terminal.lines().constLast() == u"two"_s; }))
        << terminal.lines().join(u'\n').toStdString();
    const QString prompt = terminal.promptPrefix();
    // The second echo is expected after the first output, so a queued line enters the transcript
    // when its turn comes and not when it is typed.
    EXPECT_EQ(linesFrom(u"echo one"_s),
              (QStringList{prompt + u"echo one"_s, u"one"_s, prompt + u"echo two"_s, u"two"_s}));
    EXPECT_TRUE(field().hasFocus());
}

TEST_F(TerminalPanelTypingTest, TheFieldKeepsTheKeyboardAfterACommandEnds)
{
    typeLine(u"echo one"_s);
    ASSERT_TRUE(waitUntil([this] { return !terminal.isBusy(); }));
    typeLine(u"echo two"_s);
    ASSERT_TRUE(waitUntil([this] { return !terminal.isBusy() && terminal.lines().constLast() == u"two"_s; }));

    // A click on "Run" hands the keyboard back to the field too.
    QTest::keyClicks(&field(), u"echo three"_s);
    button(u"Run command"_s)->click();
    EXPECT_TRUE(field().hasFocus());
    typeLine(u"echo four"_s);
    ASSERT_TRUE(waitUntil([this] { return !terminal.isBusy() && terminal.lines().constLast() == u"four"_s; }));
    // The third command was not awaited, so four echoes also show that the line typed right after
    // it did not push it out.
    EXPECT_EQ(terminal.lines().filter(terminal.promptPrefix() + u"echo "_s).size(), 4);
}

TEST_F(TerminalPanelTypingTest, StopDropsTheLinesEnteredToRunAfterTheCommand)
{
    // A shorter grace period keeps the wait after Stop brief.
    terminal.setKillGrace(std::chrono::milliseconds(200));
    // This command would run for ten minutes, so the terminal can go idle within the test only
    // because of Stop.
    typeLine(u"sleep 600"_s);
    typeLine(u"echo never"_s);
    ASSERT_TRUE(terminal.isBusy());
    button(u"Stop"_s)->click();
    ASSERT_TRUE(waitUntil([this] { return !terminal.isBusy(); }));
    // A later command proves that the terminal still works. Had the dropped line stayed queued, it
    // would have had its chance to run by the time this one ends.
    typeLine(u"echo after"_s);
    ASSERT_TRUE(waitUntil([this] { return !terminal.isBusy() && terminal.lines().constLast() == u"after"_s; }));
    EXPECT_FALSE(terminal.lines().contains(u"never"_s));
    // The dropped line must leave no echo either, not just no output.
    EXPECT_FALSE(terminal.lines().contains(terminal.promptPrefix() + u"echo never"_s));
}

// As the user would: a command that leaves a job running, typed into the field; the log says the
// job ended with it.
TEST_F(TerminalPanelTest, ACommandThatLeavesAJobBehindShowsThatTheJobEndedWithIt)
{
    // The shell itself finishes right after the echo, while the sleep in the background would go
    // on for ten minutes.
    QTest::keyClicks(&field(), u"sleep 600 & echo started"_s);
    QTest::keyClick(&field(), Qt::Key_Return);

    EXPECT_TRUE(waitUntil([this] { return !terminal.isBusy(); }));
    // The store going idle does not mean that the log has caught up, so the text gets a wait of
    // its own. The notice must be the last line, directly after the command's output.
    EXPECT_TRUE(waitUntil([this] {
        return panel.log().text().endsWith(u"\nstarted\n[background jobs ended with the command]"_s);
    })) << panel.log().text().toStdString();
    // A screenshot when QEL_PANEL_SHOTS names a folder (not in a normal run).
    if (const QString folder = qEnvironmentVariable("QEL_PANEL_SHOTS"); !folder.isEmpty())
        panel.grab().save(folder + u"/terminal.png"_s);
}

} // namespace
