#pragma once

#include "service/AuthStore.h"
#include "widgets/FrameRedraw.h"
#include "widgets/PageSight.h"
#include "widgets/QELTheme.h"

#include "support/KeychainScope.h"
#include "support/ManualInputClock.h"
#include "support/StandInFixture.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QColor>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace qel::test {

// What a translucent colour shows on an opaque background.
inline QColor over(const QColor &background, const QColor &color)
{
    const float a = color.alphaF();
    return QColor::fromRgbF(color.redF() * a + background.redF() * (1 - a),
                            color.greenF() * a + background.greenF() * (1 - a),
                            color.blueF() * a + background.blueF() * (1 - a));
}

inline ::testing::AssertionResult near(const QColor &actual, const QColor &expected, int tolerance = 3)
{
    const bool close = std::abs(actual.red() - expected.red()) <= tolerance
                       && std::abs(actual.green() - expected.green()) <= tolerance
                       && std::abs(actual.blue() - expected.blue()) <= tolerance;
    if (close)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

// Whether text in the font looks monospaced: narrow and wide letters take the same room. (Qt's
// fixed-pitch flag is false for some monospaced fonts, Noto Sans Mono among them.)
inline ::testing::AssertionResult looksMonospaced(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const qreal narrow = metrics.horizontalAdvance(QStringLiteral("il"));
    const qreal wide = metrics.horizontalAdvance(QStringLiteral("MW"));
    if (qAbs(narrow - wide) < 0.01)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << QFontInfo(font).family().toStdString() << ": \"il\" takes " << narrow
                                         << ", \"MW\" " << wide;
}

// The widget shown at the given size and drawn on the window background, as a window shows it.
inline QImage renderOnBackground(QWidget &widget, const QSize &size)
{
    widget.resize(size);
    widget.show();
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QELTheme::bg());
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Waits until the views below root have drawn what changed: their redraws wait for the frame.
inline bool redrawn(const QObject &root)
{
    return waitUntil([&root] {
        const QList<FrameRedraw *> redraws = root.findChildren<FrameRedraw *>();
        return std::none_of(redraws.cbegin(), redraws.cend(),
                            [](const FrameRedraw *redraw) { return redraw->isPending(); });
    });
}

// Waits until the page that holds the keys (KeyHold) could be seen: it was painted in a window the
// user could see, and the window system's clock was read.
inline bool waitUntilSeen(const QWidget &page)
{
    const auto *sight = page.findChild<PageSight *>();
    return sight && waitUntil([sight] { return sight->since().has_value(); });
}

// The descendant of root with that object name; the test fails when there is none.
template <typename Widget = QWidget>
Widget &childNamed(const QWidget &root, const QString &objectName)
{
    auto *found = root.findChild<Widget *>(objectName);
    EXPECT_NE(found, nullptr) << objectName.toStdString();
    return *found;
}

// The message box an alert shows now; none while no alert is up.
inline QMessageBox *shownMessageBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Types the text into the widget a key at a time, letters beyond ASCII too (which
// QTest::keyClicks refuses).
inline void typeText(QWidget &widget, const QString &text)
{
    for (const QChar letter : text)
        QTest::sendKeyEvent(QTest::Click, &widget, Qt::Key_unknown, QString(letter), Qt::NoModifier);
}

// Types the text into the window, as a user does: each key goes to whatever has the focus then.
// A tab, a line end and a space are their own keys (Tab, Return, Space), as a keyboard sends them.
inline void typeIntoWindow(QWindow &window, const QString &text)
{
    for (const QChar letter : text) {
        switch (letter.unicode()) {
        case u'\t':
            QTest::sendKeyEvent(QTest::Click, &window, Qt::Key_Tab, QStringLiteral("\t"), Qt::NoModifier);
            break;
        case u'\n':
            QTest::sendKeyEvent(QTest::Click, &window, Qt::Key_Return, QStringLiteral("\r"), Qt::NoModifier);
            break;
        case u' ':
            QTest::sendKeyEvent(QTest::Click, &window, Qt::Key_Space, QStringLiteral(" "), Qt::NoModifier);
            break;
        default:
            QTest::sendKeyEvent(QTest::Click, &window, Qt::Key_unknown, QString(letter), Qt::NoModifier);
        }
    }
}

// Lines of code as a user types them while something else comes up in front of the editor: the
// keys that start a line (Tab, Space) and end it (Return) among them.
struct TypedShape {
    const char *name;
    QString text;
};

inline const std::vector<TypedShape> &typedShapes()
{
    static const std::vector<TypedShape> shapes{
        {"plain_lines", QStringLiteral("editor line one\neditor line two\n")},
        {"one_tab", QStringLiteral("\treturn 11;\n")},
        {"two_tabs", QStringLiteral("\t\treturn 11;\n")},
        {"function_body", QStringLiteral("int f() {\n\tif (x) {\n\t\treturn 1;\n\t}\n}\n")},
        {"space", QStringLiteral("  x = 1; \n")},
    };
    return shapes;
}

// A click as the user makes it: at the window, over the widget, so the window hands it on to what
// lies there. Stamped now by the test's input clock, if it has one.
inline void clickThroughWindow(QWidget &target)
{
    if (const ManualInputClock *clock = ManualInputClock::current())
        clock->stampClicks();
    QWidget &top = *target.window();
    QTest::mouseClick(top.windowHandle(), Qt::LeftButton, Qt::NoModifier, target.mapTo(&top, target.rect().center()));
}

// The same click, made at that time of the test's input clock and handed on only now, as a busy
// event loop hands on a click made while it was busy.
inline void clickMadeAt(std::chrono::milliseconds madeAt, QWidget &target)
{
    ManualInputClock::stampNextClickAt(madeAt);
    QWidget &top = *target.window();
    QTest::mouseClick(top.windowHandle(), Qt::LeftButton, Qt::NoModifier, target.mapTo(&top, target.rect().center()));
}

// A letter of a keyboard layout whose letters are not Latin, as X11 delivers it: the letter's key,
// its text, the layout's key symbol and the place of its key on the keyboard (its xkb key code).
struct LayoutLetter {
    int key;
    QString text;
    quint32 keySymbol;
    quint32 keyCode;
};

// The letters such a layout puts on the keys that carry S and D on a US keyboard.
struct NonLatinLayout {
    const char *name;
    LayoutLetter onS;
    LayoutLetter onD;
};

inline const std::vector<NonLatinLayout> &nonLatinLayouts()
{
    static const std::vector<NonLatinLayout> layouts{
        // ы (Cyrillic_yeru), в (Cyrillic_ve)
        {"russian", {0x042B, QStringLiteral("\u044B"), 0x06D9, 39}, {0x0412, QStringLiteral("\u0432"), 0x06D7, 40}},
        // σ (Greek_sigma), δ (Greek_delta)
        {"greek", {0x03A3, QStringLiteral("\u03C3"), 0x07F2, 39}, {0x0394, QStringLiteral("\u03B4"), 0x07E4, 40}},
    };
    return layouts;
}

// Alt held and a letter's key pressed, as X11 delivers them under the letter's layout: Alt's press,
// the key's press and release with Alt held, then Alt's release.
inline void altChordOnLayout(QWindow &window, const LayoutLetter &letter)
{
    constexpr quint32 altKeyCode = 64;
    constexpr quint32 altSymbol = 0xFFE9; // Alt_L
    constexpr quint32 mod1 = 0x8;
    const auto send = [&window](QEvent::Type type, int key, Qt::KeyboardModifiers held, quint32 keyCode, quint32 symbol,
                                quint32 nativeHeld, const QString &text) {
        QKeyEvent event(type, key, held, keyCode, symbol, nativeHeld, text);
        QCoreApplication::sendEvent(&window, &event);
    };
    send(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, altKeyCode, altSymbol, 0, {});
    send(QEvent::KeyPress, letter.key, Qt::AltModifier, letter.keyCode, letter.keySymbol, mod1, letter.text);
    send(QEvent::KeyRelease, letter.key, Qt::AltModifier, letter.keyCode, letter.keySymbol, mod1, letter.text);
    send(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, altKeyCode, altSymbol, mod1, {});
}

// Every view test runs with the application's look.
class ThemedTest : public ::testing::Test
{
protected:
    void SetUp() override { QELTheme::apply(*qApp); }
};

// A view test on the in-process stand-in with an empty Keychain. Derived fixtures return from
// their SetUp when IsSkipped() or HasFatalFailure().
class StandInViewTest : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        if (!hasSessionBus())
            GTEST_SKIP() << kNoSessionBus;
        QELTheme::apply(*qApp);
        m_keychain.emplace();
    }

    void TearDown() override
    {
        m_keychain.reset();
        StandInTest::TearDown();
    }

private:
    std::optional<KeychainScope> m_keychain;
};

// The same with a session store that starts signed out.
class SessionViewTest : public StandInViewTest
{
protected:
    void SetUp() override
    {
        StandInViewTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_auth = std::make_unique<AuthStore>();
    }

    void TearDown() override
    {
        m_auth.reset();
        StandInViewTest::TearDown();
    }

public:
    AuthStore &auth() { return *m_auth; }

protected:
    // Signs the stand-in's demo account in through the session store.
    void signIn()
    {
        awaitTask(m_auth->signIn(QStringLiteral("demo@example.com"), QStringLiteral("demo-password")));
        ASSERT_TRUE(m_auth->isAuthenticated()) << m_auth->status().toStdString();
    }

private:
    std::unique_ptr<AuthStore> m_auth;
};

} // namespace qel::test
