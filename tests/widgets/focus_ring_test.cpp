// The focus ring of the controls: one look in the theme's focus colour, shown
// while the keys came from the keyboard, and Space and Enter acting on them.
#include "theme/theme.h"
#include "widget_fixture.h"
#include "widgets/button_look.h"
#include "widgets/dialog_buttons.h"
#include "widgets/focus_ring.h"
#include "widgets/icon_button.h"
#include "widgets/icons.h"
#include "widgets/page_bar.h"
#include "widgets/picker_chip.h"
#include "widgets/square_icon_button.h"
#include "widgets/swatch_row.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

// The pixels of the focus colour in the widget's picture.
int focusColourPixels(QWidget *widget)
{
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb ring = colour(colours::focus).rgb();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (ring & 0xFFFFFF) && qAlpha(image.pixel(x, y)) == 255;
    return n;
}

// Keys given as Tab gives them, or as a click does.
void giveKeys(QWidget *widget, bool fromKeyboard)
{
    widget->window()->setAttribute(Qt::WA_KeyboardFocusChange, fromKeyboard);
    widget->setFocus(fromKeyboard ? Qt::TabFocusReason : Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([widget] { return widget->hasFocus(); }));
}

void takeKeys(QWidget *widget)
{
    widget->clearFocus();
    widget->window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
}

struct RingCase {
    const char *name;
    // Makes the control in the page; a press counts in `presses`.
    std::function<QAbstractButton *(QWidget *page, int &presses)> make;
    // Whether Enter presses it (a swatch leaves Enter to its dialog).
    bool enterPresses;
};

} // namespace

// Each painted control takes Tab, rings itself in the focus colour only while
// the keys came from the keyboard, and acts on Space and Enter.
TEST(FocusRing, PaintedControlsRingAndActOnKeys)
{
    const RingCase cases[] = {
        {"picker chip",
         [](QWidget *page, int &presses) {
             return new PickerChip(
                 Icon::task, std::nullopt, QStringLiteral("Task"), QStringLiteral("Choose a task"),
                 [&presses] { ++presses; }, {}, page);
         },
         true},
        {"square icon button",
         [](QWidget *page, int &presses) {
             return new SquareIconButton(
                 Icon::edit, QStringLiteral("Manual"), [&presses] { ++presses; }, false, page);
         },
         true},
        {"colour swatch",
         [](QWidget *page, int &presses) {
             return new ColourSwatch(
                 QStringLiteral("#4CAF50"), false, [&presses] { ++presses; }, page);
         },
         false},
        {"icon button",
         [](QWidget *page, int &presses) {
             QToolButton *b =
                 iconButton(makeIcon(Icon::edit, colour(colours::secondaryText)), QStringLiteral("Edit"), page);
             QObject::connect(b, &QToolButton::clicked, page, [&presses] { ++presses; });
             return b;
         },
         true},
    };
    for (const RingCase &c : cases) {
        SCOPED_TRACE(c.name);
        HostedWindow w;
        int presses = 0;
        QAbstractButton *control = c.make(w.page, presses);
        control->move(20, 20);
        control->show();
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus);

        takeKeys(control);
        const int without = focusColourPixels(control);
        QTest::mouseClick(control, Qt::LeftButton);
        EXPECT_EQ(presses, 1) << "the click";
        EXPECT_FALSE(control->hasFocus()) << "a click leaves the keys where they were";
        EXPECT_EQ(focusColourPixels(control), without) << "a click shows no ring";
        giveKeys(control, true);
        const int ring = focusColourPixels(control);
        // Most of the ring's length (the corners blend) in full focus colour.
        const int perimeter = 2 * (control->width() + control->height());
        EXPECT_GT(ring - without, perimeter / 2) << "with the keys: " << ring << ", without: " << without;

        QTest::keyClick(control, Qt::Key_Space);
        EXPECT_EQ(presses, 2) << "Space";
        QTest::keyClick(control, Qt::Key_Return);
        QTest::keyClick(control, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(presses, c.enterPresses ? 4 : 2) << "Enter";
    }
}

// The keyboard's ring ends at a press of the pointer: the clicked control
// shows none, whether it takes the keys or keeps them from an earlier Tab,
// and neither does a control that keeps them while another is clicked.
TEST(FocusRing, APointerPressEndsTheKeyboardsRing)
{
    const struct {
        const char *name;
        std::function<QWidget *(QWidget *page)> make;
    } cases[] = {
        {"a dialog's Save",
         [](QWidget *page) {
             DialogButtons buttons(page);
             QPushButton *save = buttons.add(QStringLiteral("Save"), QStringLiteral("save"), ButtonLook::filled, [] {});
             auto *row = new QWidget(page);
             row->setLayout(buttons.layout());
             row->setGeometry(0, 60, 400, 60);
             return save;
         }},
        {"a page bar's Back",
         [](QWidget *page) {
             QWidget *bar = pageBar(
                 QStringLiteral("Settings"), [] {}, page);
             bar->setGeometry(0, 60, 400, bar->height());
             return bar->findChild<QWidget *>(QStringLiteral("backButton"));
         }},
        {"a button ringed by its own sheet (the view toggle, the menu button)",
         [](QWidget *page) {
             auto *button = new QPushButton(QStringLiteral("Week"), page);
             button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }") +
                                   focusRingRule(QStringLiteral("QPushButton")));
             makeKeyboardButton(button);
             return button;
         }},
        {"an icon button",
         [](QWidget *page) {
             return iconButton(makeIcon(Icon::moreHoriz, colour(colours::secondaryText)), QStringLiteral("More"), page);
         }},
        {"a square icon button",
         [](QWidget *page) {
             return new SquareIconButton(
                 Icon::edit, QStringLiteral("Manual"), [] {}, false, page);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostedWindow w;
        auto *first = new QPushButton(QStringLiteral("First"), w.page);
        setButtonLook(first, ButtonLook::outlined);
        first->move(20, 20);
        QWidget *control = c.make(w.page);
        ASSERT_TRUE(control);
        if (control->parentWidget() == w.page)
            control->move(20, 80);
        for (QWidget *child : w.page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            child->show();
        takeKeys(first);
        // Through the parent, with the pointer away: the pictures differ by the ring alone.
        const auto picture = [&w](QWidget *widget) {
            QTest::mouseMove(w.page, QPoint(w.page->width() - 4, w.page->height() - 4));
            QCoreApplication::processEvents();
            return widget->parentWidget()->grab(widget->geometry()).toImage();
        };
        const QImage firstBare = picture(first);
        const QImage bare = picture(control);
        const auto click = [&] {
            QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
            EXPECT_EQ(picture(control), bare) << "the clicked control rings";
            EXPECT_EQ(picture(first), firstBare) << "the control with the keys rings";
        };

        QTest::keyClick(w.window.get(), Qt::Key_Tab);
        ASSERT_TRUE(first->hasFocus());
        QTest::keyClick(first, Qt::Key_Tab);
        ASSERT_TRUE(control->hasFocus());
        ASSERT_NE(picture(control), bare) << "Tab rings the control";
        click();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        ASSERT_TRUE(first->hasFocus());
        ASSERT_NE(picture(first), firstBare) << "Shift+Tab rings the first button";
        click();
    }
}

// The theme's buttons, whatever their look, ring in the focus colour with the
// keys and draw no native focus frame (a tinted box) instead.
TEST(FocusRing, ThemedButtonsRingInTheFocusColour)
{
    const std::pair<const char *, ButtonLook> looks[] = {
        {"text", ButtonLook::text},
        {"outlined", ButtonLook::outlined},
        {"danger", ButtonLook::danger},
        {"filled", ButtonLook::filled},
    };
    for (const auto &[name, look] : looks) {
        SCOPED_TRACE(name);
        HostedWindow w;
        auto *button = new QPushButton(QStringLiteral("Keep the idle time"), w.page);
        setButtonLook(button, look);
        button->resize(260, button->sizeHint().height());
        button->move(20, 20);
        button->show();
        int clicks = 0;
        QObject::connect(button, &QPushButton::clicked, button, [&clicks] { ++clicks; });
        takeKeys(button);
        const QSize before = button->sizeHint();
        QCoreApplication::processEvents();
        // Through the page, as the window shows it: a gap in the ring shows what is behind.
        const QImage without = w.page->grab(button->geometry()).toImage();
        giveKeys(button, true);
        QCoreApplication::processEvents();
        const QImage with = w.page->grab(button->geometry()).toImage();
        ASSERT_EQ(with.size(), without.size());
        int changed = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                changed += with.pixel(x, y) != without.pixel(x, y);
        // A ring all round the button (not a box round its text, not nothing).
        EXPECT_GT(changed, with.width()) << "pixels changed by the keys";
        const QRgb ring = colour(colours::focus).rgb();
        const int middle = with.width() / 2;
        EXPECT_TRUE(with.pixel(middle, 0) == ring || with.pixel(middle, 1) == ring)
            << "the top edge in the ring's colour";
        EXPECT_TRUE(with.pixel(middle, with.height() - 1) == ring || with.pixel(middle, with.height() - 2) == ring)
            << "the bottom edge in the ring's colour";
        EXPECT_EQ(button->sizeHint(), before) << "the ring does not resize the button";
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_EQ(clicks, 1) << "Enter presses the focused button";
    }
}

// A drop-down box draws nothing outside its rounded border (no sunken native
// frame at its arrow) and still shows its arrow.
TEST(FocusRing, DropDownStaysInsideItsBorder)
{
    HostedWindow w;
    w.page->setAutoFillBackground(true);
    QPalette p = w.page->palette();
    p.setColor(QPalette::Window, Qt::white);
    w.page->setPalette(p);
    auto *box = new QComboBox(w.page);
    box->addItems({QStringLiteral("No task"), QStringLiteral("Design")});
    box->resize(240, box->sizeHint().height());
    box->move(20, 20);
    box->show();
    for (const bool focused : {false, true}) {
        SCOPED_TRACE(focused ? "with the keys" : "without");
        if (focused)
            giveKeys(box, true);
        QCoreApplication::processEvents();
        const QImage image = w.page->grab(box->geometry().adjusted(-2, -2, 2, 2)).toImage();
        int darkOutside = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = image.width() - 5; x < image.width(); ++x)
                darkOutside += qGray(image.pixel(x, y)) < 150 && QColor(image.pixel(x, y)).hsvSaturation() < 60;
        EXPECT_EQ(darkOutside, 0) << "dark pixels at the box's right edge";
        int arrow = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = image.width() - 30; x < image.width() - 5; ++x)
                arrow += qGray(image.pixel(x, y)) < 150;
        EXPECT_GT(arrow, 4) << "the arrow is drawn";
    }
}
