// Random runs of what meets a page that came by itself in front of a user typing code: clicks at
// chosen times since it could be seen (inside its first moment or after it, on a box, its text or
// its button), clicks made earlier (before it was painted too) that a busy event loop hands on
// late, code and the keys that start and end its lines, pauses, Alt alone, the shown step on a
// Latin and on a non-Latin layout, the user going to another window and coming back, and the page
// coming again. After every step: until a way in (a click made once the page could be seen for a
// moment, or the step), no field changed, nothing was sent, no button was pressed and no key or
// click reached the page; after one, the keys reach it.
#include "support/ManualInputClock.h"
#include "widgets/KeyHold.h"

#include "support/PropertyRuns.h"
#include "support/TestCases.h"
#include "support/ViewTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <random>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

struct HoldStep {
    enum class Kind {
        Click,          // at a time since the page appeared, on a box, the text or the button
        Type,           // a line of code, or one key: Space, Return, Tab, Backspace, an arrow
        Pause,          // from a tenth of a second to ten seconds
        BareAlt,        // pressed and let go
        Step,           // Alt+S on a US layout
        NonLatinStep,   // Alt and the S key on a Russian or Greek layout
        NonLatinOther,  // Alt and another key of such a layout
        PageComesAgain, // the page goes and a new one comes by itself
        LateClick,      // made at a time since the page could be seen, or before, and handed on now
        AwayAndBack,    // the user goes to another window for a while and comes back
    };
    Kind kind = Kind::Pause;
    quint32 pick = 0;
};

using K = HoldStep::Kind;

// As the rows below write them.
const char *const kKindNames[] = {"Click",        "Type",          "Pause",          "BareAlt",   "Step",
                                  "NonLatinStep", "NonLatinOther", "PageComesAgain", "LateClick", "AwayAndBack"};

constexpr int kStepsPerSeed = 40;
// When a click comes, measured from the page's appearance: at once, within the moment, at its end,
// after it.
constexpr std::chrono::milliseconds kClickTimes[] = {0ms, 300ms, 999ms, 1000ms, 1500ms, 2300ms};
// When a click handed on late was made, measured from when the page could be seen: before its paint,
// as it was painted, within the moment, at its end, after it.
constexpr std::chrono::milliseconds kMadeTimes[] = {-3000ms, -1ms, 0ms, 700ms, 999ms, 1000ms, 1800ms};
constexpr std::chrono::milliseconds kPauses[] = {100ms, 700ms, 1500ms, 3000ms, 5000ms, 10000ms};
const Qt::Key kSingleKeys[] = {Qt::Key_Space, Qt::Key_Return, Qt::Key_Tab, Qt::Key_Backspace,
                               Qt::Key_Left,  Qt::Key_Right,  Qt::Key_Up,  Qt::Key_Down};

std::vector<HoldStep> stepsOf(quint32 seed)
{
    std::mt19937 random(seed);
    std::vector<HoldStep> steps;
    while (int(steps.size()) < kStepsPerSeed) {
        const auto kind = K(std::uniform_int_distribution<int>(0, int(K::AwayAndBack))(random));
        steps.push_back({kind, quint32(random() % 1000)});
    }
    return steps;
}

std::string describe(const std::vector<HoldStep> &steps)
{
    std::string text;
    for (const HoldStep &step : steps)
        text += std::string(text.empty() ? "" : ", ") + "{K::" + kKindNames[int(step.kind)] + ", "
                + std::to_string(step.pick) + "}";
    return text;
}

// The sign-in page's shape: two boxes, a line of text and a button; Return in the second box or
// the button sends. Its own focus is on itself; its step gives the first empty box the keys.
class Page
{
public:
    Page()
    {
        auto *layout = new QVBoxLayout(&m_widget);
        m_email = new QLineEdit(&m_widget);
        m_password = new QLineEdit(&m_widget);
        m_text = new QLabel(u"Keys typed elsewhere do not reach this page."_s, &m_widget);
        m_button = new QPushButton(u"Continue"_s, &m_widget);
        for (QWidget *child : {static_cast<QWidget *>(m_email), static_cast<QWidget *>(m_password),
                               static_cast<QWidget *>(m_text), static_cast<QWidget *>(m_button)})
            layout->addWidget(child);
        QObject::connect(m_button, &QPushButton::clicked, &m_widget, [this] { ++m_presses; });
        QObject::connect(m_password, &QLineEdit::returnPressed, &m_widget, [this] { ++m_sends; });
        m_widget.setFocusPolicy(Qt::StrongFocus);
        // Installed before the hold: what it counts got past the hold.
        m_widget.installEventFilter(&m_reached);
        for (QWidget *child : m_widget.findChildren<QWidget *>())
            child->installEventFilter(&m_reached);
        m_widget.show();
        QApplication::setActiveWindow(&m_widget);
        m_active = QTest::qWaitForWindowActive(&m_widget);
        m_widget.setFocus();
        m_hold = new KeyHold(m_widget, QKeySequence(Qt::ALT | Qt::Key_S), u"Click a box or press Alt+S."_s);
        QObject::connect(m_hold.data(), &KeyHold::stepTaken, m_password, [this] { m_password->setFocus(); });
        m_active = m_active && waitUntilSeen(m_widget);
    }

    // Shown, active and seen, as a window is when the user types into it.
    bool isActive() const { return m_active; }
    QWidget &widget() { return m_widget; }
    QWindow &window() const { return *m_widget.windowHandle(); }
    QWidget &target(quint32 pick) const
    {
        QWidget *const targets[] = {m_email, m_password, m_text, m_button};
        return *targets[pick % std::size(targets)];
    }
    int keysReached() const { return m_reached.keys; }

    // What must hold while no way in came: the page as it appeared.
    std::optional<std::string> untouched() const
    {
        if (!m_email->text().isEmpty() || !m_password->text().isEmpty())
            return "a box changed: \"" + m_email->text().toStdString() + "\", \"" + m_password->text().toStdString()
                   + "\"";
        if (m_email->hasFocus() || m_password->hasFocus() || m_button->hasFocus())
            return "a control took the focus";
        if (m_sends > 0 || m_presses > 0)
            return "sent " + std::to_string(m_sends) + " times, the button pressed " + std::to_string(m_presses)
                   + " times";
        if (m_reached.keys > 0 || m_reached.presses > 0)
            return std::to_string(m_reached.keys) + " keys and " + std::to_string(m_reached.presses)
                   + " presses reached the page";
        if (!m_hold || !m_hold->isHolding())
            return "the hold let go";
        return std::nullopt;
    }

    bool isHolding() const { return m_hold && m_hold->isHolding(); }

private:
    // Counts what reaches the page's widgets; a key a widget leaves goes on to its parent, and
    // counts once.
    struct Reached : QObject {
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget())
                ++keys;
            else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
                ++presses;
            return QObject::eventFilter(watched, event);
        }
        int keys = 0;
        int presses = 0;
    };

    Reached m_reached;
    QWidget m_widget;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_button = nullptr;
    QPointer<KeyHold> m_hold;
    bool m_active = false;
    int m_sends = 0;
    int m_presses = 0;
};

class KeyHoldProperty : public ::testing::Test
{
protected:
    void begin()
    {
        m_page.reset();
        m_page = std::make_unique<Page>();
        EXPECT_TRUE(m_page->isActive());
        m_appearedAt = m_clock.now();
        m_wayIn = false;
    }

    // The user is in another window for a while, then back in the page's, which counts from its
    // paint again.
    void awayAndBack(std::chrono::milliseconds away)
    {
        m_elsewhere.show();
        m_elsewhere.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&m_elsewhere));
        m_clock.advance(away);
        m_page->widget().activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&m_page->widget()));
        if (m_page->isHolding()) {
            EXPECT_TRUE(waitUntilSeen(m_page->widget()));
        }
        m_appearedAt = m_clock.now();
    }

    // Runs the steps on a page that just came, checking after each; the first thing that did not
    // hold, with the step it followed, or nothing.
    std::optional<std::string> run(const std::vector<HoldStep> &steps)
    {
        begin();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const std::optional<std::string> broken = apply(steps[i]);
            if (broken)
                return "after step " + std::to_string(i) + " (" + kKindNames[int(steps[i].kind)] + " "
                       + std::to_string(steps[i].pick) + "): " + *broken;
        }
        return std::nullopt;
    }

private:
    std::optional<std::string> apply(const HoldStep &step)
    {
        const int keysBefore = m_page->keysReached();
        int keysSent = 0;
        switch (step.kind) {
        case K::Click: {
            const std::chrono::milliseconds at = kClickTimes[step.pick % std::size(kClickTimes)];
            const std::chrono::milliseconds since = m_clock.now() - m_appearedAt;
            if (at > since)
                m_clock.advance(at - since);
            // Once the page could be seen, a click on it is the user's.
            if (m_clock.now() - m_appearedAt >= KeyHold::moment)
                m_wayIn = true;
            clickThroughWindow(m_page->target(step.pick / std::size(kClickTimes)));
            break;
        }
        case K::Type: {
            const std::vector<TypedShape> &shapes = typedShapes();
            const quint32 choice = step.pick % quint32(shapes.size() + std::size(kSingleKeys));
            if (choice < shapes.size()) {
                typeIntoWindow(m_page->window(), shapes.at(choice).text);
                keysSent = int(shapes.at(choice).text.size());
            } else {
                QTest::keyClick(&m_page->window(), kSingleKeys[choice - shapes.size()]);
                keysSent = 1;
            }
            break;
        }
        case K::Pause:
            m_clock.advance(kPauses[step.pick % std::size(kPauses)]);
            break;
        case K::BareAlt:
            QTest::keyClick(&m_page->window(), Qt::Key_Alt, Qt::AltModifier);
            break;
        case K::Step:
            QTest::keyClick(&m_page->window(), Qt::Key_S, Qt::AltModifier);
            m_wayIn = true;
            break;
        case K::NonLatinStep:
            altChordOnLayout(m_page->window(), nonLatinLayouts().at(step.pick % nonLatinLayouts().size()).onS);
            m_wayIn = true;
            break;
        case K::NonLatinOther:
            altChordOnLayout(m_page->window(), nonLatinLayouts().at(step.pick % nonLatinLayouts().size()).onD);
            break;
        case K::PageComesAgain:
            begin();
            break;
        case K::LateClick: {
            const std::chrono::milliseconds since = m_clock.now() - m_appearedAt;
            const std::chrono::milliseconds made = std::min(kMadeTimes[step.pick % std::size(kMadeTimes)], since);
            if (made >= KeyHold::moment)
                m_wayIn = true;
            clickMadeAt(m_appearedAt + made, m_page->target(step.pick / std::size(kMadeTimes)));
            break;
        }
        case K::AwayAndBack:
            awayAndBack(kPauses[step.pick % std::size(kPauses)]);
            break;
        }
        if (!m_wayIn)
            return m_page->untouched();
        if (m_page->isHolding())
            return "a way in came and the page still holds";
        if (step.kind == K::Type && m_page->keysReached() - keysBefore != keysSent)
            return std::to_string(keysSent) + " keys typed after a way in, "
                   + std::to_string(m_page->keysReached() - keysBefore) + " reached the page";
        return std::nullopt;
    }

    ManualInputClock m_clock;
    QWidget m_elsewhere; // another window the user may go to
    std::unique_ptr<Page> m_page;
    std::chrono::milliseconds m_appearedAt{0};
    bool m_wayIn = false;
};

} // namespace

TEST_F(KeyHoldProperty, SeededRunsLetNothingInButAClickOnceSeenOrTheStep)
{
    for (const quint32 seed : propertySeeds({1, 2, 3, 4, 5, 6, 7, 8}))
        checkSeed(
            seed, stepsOf(seed), [this](const std::vector<HoldStep> &steps) { return run(steps); }, &describe);
}

namespace {

// The shortest sequences the seeded runs found, each a fault once.
struct FoundSequence {
    std::string name;
    std::vector<HoldStep> steps;
};

class FoundSequences : public KeyHoldProperty, public ::testing::WithParamInterface<FoundSequence>
{
};

} // namespace

TEST_P(FoundSequences, HoldEveryRule)
{
    const std::optional<std::string> broken = run(GetParam().steps);
    EXPECT_FALSE(broken) << *broken;
}

INSTANTIATE_TEST_SUITE_P(
    KeyHold, FoundSequences,
    ::testing::Values(
        // A click where the editor was, over the password box, 0.3 s after the page came; a pause,
        // then a line of code and Return.
        FoundSequence{"click_in_the_moment_then_code", {{K::Click, 7}, {K::Pause, 3}, {K::Type, 3}}},
        // The same click, then Alt alone before the step: the S must not be typed.
        FoundSequence{"click_in_the_moment_then_alt", {{K::Click, 7}, {K::Pause, 3}, {K::BareAlt, 0}, {K::Type, 0}}}),
    CaseName());
