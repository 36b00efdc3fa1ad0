/*
 * Tests the shared widgets and their pure layout helpers. The helpers cover hex colours, client
 * names, proportional bar widths, popup placement and share-meter fill. The widgets are checked
 * through their text, tooltips, size hints and grabbed pixels, often after being shown so that
 * layout and elision run. The date picker tests host a picker in a HostedWindow, find its calendar
 * and buttons by object name, and drive it by clicks or emitted signals. Each picker's task is
 * wrapped in Started and waited on, so every path must end the task, including closing the window.
 */
#include "widgets/brand_logo.h"
#include "widgets/date_pickers.h"
#include "widgets/elided_label.h"
#include "widgets/entry_title.h"
#include "widgets/hex_colour.h"
#include "widgets/icons.h"
#include "widgets/page_body.h"
#include "widgets/picker_chip.h"
#include "widgets/popup_menu.h"
#include "widgets/project_label.h"
#include "widgets/proportional_widths.h"
#include "widgets/share_meter.h"
#include "widgets/skeleton.h"
#include "widgets/square_icon_button.h"
#include "widgets/styled_text.h"
#include "widgets/tag_chip.h"
#include "widgets/wrapping_text.h"

#include "theme/theme.h"
#include "widget_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

using namespace corvane;
using namespace corvane::test;

namespace {

TEST(Helpers, ColourFromHex)
{
    // An optional "#" is dropped, and digits are read in either case. Six digits get alpha FF and
    // eight are read as ARGB. Three digits are read as a plain number, so alpha is 0. Empty,
    // non-hex, signed or twice-hashed text gives colours::hint.
    const struct {
        const char *text;
        QRgb expected;
    } cases[] = {
        {"#C2410C", 0xFFC2410C},
        {"c2410c", 0xFFC2410C},
        {"#80C2410C", 0x80C2410C},
        // Three digits are read as they stand: a fully transparent colour.
        {"abc", 0x00000ABC},
        {"", colours::hint},
        {"#", colours::hint},
        {"#zzzzzz", colours::hint},
        {"12#3456", 0xFF123456},
        {"#12#3456", colours::hint},
        {"-12345", colours::hint},
        {"+12345", colours::hint},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(colorFromHex(QString::fromLatin1(c.text)).rgba(), c.expected);
    }
}

// The client is trimmed. It is returned only when it still differs from the name after both are
// trimmed and compared without case. A blank or missing client gives nullopt.
TEST(Helpers, DistinctClient)
{
    const struct {
        const char *name;
        std::optional<QString> client;
        std::optional<QString> expected;
    } cases[] = {
        {"Website", QStringLiteral("  Northwind "), QStringLiteral("Northwind")},
        {"Website", QStringLiteral(" website  "), std::nullopt},
        {" Acme ", QStringLiteral("ACME"), std::nullopt},
        {"Website", QStringLiteral("   "), std::nullopt},
        {"Website", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(distinctClient(QString::fromLatin1(c.name), c.client), c.expected);
    }
}

// Each non-zero value gets at least 4 and zeros stay 0. For {99, 1} at 100, the 1 is raised from 1
// to 4 and 99 gets the remaining 96. A zero total or zero width gives all zeros. At width 6, {1,
// 1} gets 3 each, below the floor of 4.
TEST(Helpers, ProportionalWidths)
{
    const struct {
        std::vector<double> values;
        double width;
        std::vector<double> expected;
    } cases[] = {
        {{0, 0}, 100, {0, 0}},
        {{3, 1}, 0, {0, 0}},
        {{99, 1}, 100, {96, 4}},
        {{1, 1}, 6, {3, 3}},
        {{1, 1, 2}, 100, {25, 25, 50}},
        {{0, 1000, 1}, 100, {0, 96, 4}},
        // Two small values both held at 4; the rest shared among the others.
        {{1, 1, 498}, 100, {4, 4, 92}},
    };
    for (const auto &c : cases) {
        const std::vector<double> widths = proportionalWidths(c.values, c.width);
        ASSERT_EQ(widths.size(), c.expected.size());
        for (std::size_t i = 0; i < widths.size(); ++i)
            EXPECT_NEAR(widths[i], c.expected[i], 1e-9) << "value " << c.values[i] << " of width " << c.width;
    }
}

TEST(Helpers, PopupPosition)
{
    // A 560 x 820 window at (100, 100) on a 1920 x 1080 screen: its inside is x 100-659, y 100-919.
    const QRect screen(0, 0, 1920, 1080);
    const QRect window(100, 100, 560, 820);
    // Traces: below the anchor, y = 200 + 32 = 232, and alignRight puts x at 652 − 150 = 502. 620
    // + 150 would pass the window's right edge at 660, so x = 510. With no room below, y = 880 −
    // 120 = 760. When neither side fits, the popup is as low as the window allows: 920 − 500 =
    // 420. A popup wider or taller than the window is kept on the screen instead, as at 1920 − 700
    // = 1220 and 1080 − 900 = 180.
    const struct {
        const char *name;
        QRect anchor;
        QSize size;
        QRect window;
        bool alignRight;
        int gap;
        QPoint expected;
    } cases[] = {
        {"below, left edges together", {200, 200, 32, 32}, {150, 120}, window, false, 0, {200, 232}},
        {"below, right edges together", {620, 200, 32, 32}, {150, 120}, window, true, 0, {502, 232}},
        {"the gap below the anchor", {200, 200, 100, 30}, {150, 120}, window, false, 4, {200, 234}},
        {"kept inside the window's right edge", {620, 200, 32, 32}, {150, 120}, window, false, 0, {510, 232}},
        {"kept inside the window's left edge", {90, 200, 32, 32}, {150, 120}, window, true, 0, {100, 232}},
        {"above when the window has no room below", {300, 880, 32, 32}, {150, 120}, window, false, 0, {300, 760}},
        {"the gap above the anchor", {300, 880, 32, 32}, {150, 120}, window, false, 4, {300, 756}},
        {"as low as fits when neither side has room", {300, 500, 32, 32}, {150, 500}, window, false, 0, {300, 420}},
        {"wider than the window: on the screen", {120, 200, 32, 32}, {700, 120}, window, false, 0, {120, 232}},
        {"wider than the window at the screen's edge",
         {1800, 200, 32, 32},
         {700, 120},
         {1500, 100, 560, 820},
         false,
         0,
         {1220, 232}},
        {"the window partly off the screen",
         {1880, 200, 32, 32},
         {150, 120},
         {1600, 100, 560, 820},
         false,
         0,
         {1770, 232}},
        {"taller than the window: on the screen", {300, 880, 32, 32}, {150, 900}, window, false, 0, {300, 180}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = popupPosition(c.anchor, c.size, c.window, screen, c.alignRight, c.gap);
        EXPECT_EQ(at.x(), c.expected.x());
        EXPECT_EQ(at.y(), c.expected.y());
    }
}

// Tiny shares are raised to 4 pixels, shares above 1 are capped at the full width, zero stays 0,
// and values in between scale linearly.
TEST(Components, ShareMeterFill)
{
    EXPECT_DOUBLE_EQ(ShareMeter::fillWidth(0.001, 500), 4);
    EXPECT_DOUBLE_EQ(ShareMeter::fillWidth(1, 500), 500);
    EXPECT_DOUBLE_EQ(ShareMeter::fillWidth(1.5, 500), 500);
    EXPECT_DOUBLE_EQ(ShareMeter::fillWidth(0.5, 500), 250);
    EXPECT_DOUBLE_EQ(ShareMeter::fillWidth(0, 500), 0);
    // The painted track matches: a tiny share still shows accent at its left end.
    ShareMeter meter(0.001, colour(colours::accent));
    meter.resize(300, 6);
    const QImage image = meter.grab().toImage();
    EXPECT_EQ(image.pixel(2, 3), colours::accent);
    EXPECT_EQ(image.pixel(150, 3), colours::border);
}

// Task and description are trimmed. If they match without case, only the task is shown. Otherwise
// the text joins them with two spaces and the tooltip joins them with a middle dot. A blank task
// with no description shows the placeholder, with an empty tooltip.
TEST(Components, EntryTitleTexts)
{
    const struct {
        std::optional<QString> task;
        std::optional<QString> description;
        QString shown;
        QString toolTip;
        bool placeholder;
    } cases[] = {
        {QStringLiteral(" Review "), QStringLiteral(" REVIEW"), QStringLiteral("Review"), QStringLiteral("Review"),
         false},
        {QStringLiteral("Review"), QStringLiteral("Header colours"), QStringLiteral("Review  Header colours"),
         QStringLiteral("Review \u00B7 Header colours"), false},
        {std::nullopt, QStringLiteral(" Call with the client "), QStringLiteral("Call with the client"),
         QStringLiteral("Call with the client"), false},
        {QStringLiteral("  "), std::nullopt, QStringLiteral("Add description"), QString(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        EntryTitle title(c.task, c.description, 14, QStringLiteral("Add description"));
        EXPECT_EQ(title.text(), c.shown);
        EXPECT_EQ(title.parts().toolTip, c.toolTip);
        EXPECT_EQ(title.parts().placeholder, c.placeholder);
    }
}

// At 260 pixels the long text needs more than the allowed two lines. It is cut and the tooltip
// gives the whole joined title. Its height is twice the one-line height it has at 4000 pixels.
TEST(Components, TwoLineTextShowsItsTooltipOnlyWhenCut)
{
    const QString longText =
        QStringLiteral("Write up the notes from the planning meeting, send them round to everyone, "
                       "book the follow-up and update the roadmap with what was agreed");
    EntryTitle title(QStringLiteral("Planning"), longText, 14, QStringLiteral("Add description"));
    title.resize(260, 60);
    title.show();
    ASSERT_TRUE(waitUntil([&] { return title.textView()->width() > 0; }));
    EXPECT_TRUE(title.textView()->isCut());
    EXPECT_EQ(title.textView()->toolTip(), QStringLiteral("Planning \u00B7 ") + longText);
    EXPECT_EQ(title.textView()->heightForWidth(260), 2 * title.textView()->heightForWidth(4000));

    WrappingText fits(QStringLiteral("Short"), appFont(14), colour(colours::ink));
    fits.resize(260, 40);
    fits.show();
    EXPECT_FALSE(fits.isCut());
    EXPECT_TRUE(fits.toolTip().isEmpty());
}

// The reused widget keeps whatever it measured for the previous case. Matching a fresh widget at
// every width shows that new runs or a new font are measured again.
TEST(Components, StyledTextMeasuresAnewWhenItsTextOrFontChanges)
{
    const QString longText = QStringLiteral("Write up the notes from the planning meeting and send them round");
    const QString shortText = QStringLiteral("Notes");
    const auto runs = [](const QString &text, int size) {
        return std::vector<TextRun>{{text, appFont(size), colour(colours::ink)}};
    };
    // A widget measured once, at every width, against one made afresh for each case.
    StyledText reused;
    reused.setMaxLines(10);
    const struct {
        const char *name;
        QString text;
        int size;
    } cases[] = {
        {"long", longText, 14},
        {"short after long", shortText, 14},
        {"long again, a larger font", longText, 20},
        {"a line break on a narrow line", shortText + QChar(QChar::LineSeparator) + shortText, 14},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reused.setRuns(runs(c.text, c.size));
        for (const int width : {4000, 300, 120}) {
            StyledText fresh;
            fresh.setMaxLines(10);
            fresh.setRuns(runs(c.text, c.size));
            EXPECT_EQ(reused.linesNeeded(width), fresh.linesNeeded(width)) << width;
            EXPECT_EQ(reused.heightForWidth(width), fresh.heightForWidth(width)) << width;
            EXPECT_EQ(reused.sizeHint(), fresh.sizeHint());
        }
    }
    // The last case's line separator forces a second line even when the width would fit both words
    // on one.
    EXPECT_EQ(reused.linesNeeded(4000), 2);
    EXPECT_GT(reused.linesNeeded(60), 1);

    // With no runs the widget's font sets the line's height.
    StyledText empty;
    // With no runs, the line height comes from the widget's own font, so a larger font must give a
    // taller widget.
    empty.setFont(appFont(12));
    const int small = empty.heightForWidth(200);
    empty.setFont(appFont(28));
    EXPECT_GT(empty.heightForWidth(200), small);
}

TEST(Components, ElidedLabelCutsItsLineAtItsWidth)
{
    const QString whole = QStringLiteral("Website redesign for the spring campaign");
    QLabel reference(whole);
    reference.setTextFormat(Qt::PlainText);
    reference.setFont(appFont(14));
    const struct {
        const char *name;
        int width;
        bool toolTipWhenCut;
        bool cut;
    } cases[] = {
        {"room for the whole text", 1000, true, false},
        {"cut, the whole text its tooltip", 80, true, true},
        {"cut, no tooltip", 80, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ElidedLabel label(whole);
        label.setFont(appFont(14));
        label.setToolTipWhenCut(c.toolTipWhenCut);
        label.resize(c.width, 30);
        label.show();
        // text() returns the whole string, while QLabel::text() holds the shown, possibly elided
        // version. The elided version ends in an ellipsis and fits the label's width.
        EXPECT_EQ(label.text(), whole);
        EXPECT_EQ(label.isCut(), c.cut);
        // QLabel holds (and paints) the shown text.
        EXPECT_EQ(label.QLabel::text().endsWith(QChar(0x2026)), c.cut);
        EXPECT_LE(label.fontMetrics().horizontalAdvance(label.QLabel::text()), c.width);
        EXPECT_EQ(label.toolTip(), c.cut && c.toolTipWhenCut ? whole : QString());
        // However it is cut, it asks for the size a QLabel showing the whole text asks for.
        EXPECT_EQ(label.sizeHint(), reference.sizeHint());
    }

    // A larger font cuts the shown text anew at the same width.
    ElidedLabel label(whole);
    // Sized to fit at 12 points, then given a 20-point font without a resize, the label must elide
    // again on its own.
    label.setFont(appFont(12));
    label.resize(label.sizeHint().width(), 30);
    label.show();
    ASSERT_FALSE(label.isCut());
    label.setFont(appFont(20));
    EXPECT_TRUE(label.isCut());
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.QLabel::text()), label.width());
}

// A value takes the place of the label, and child chips alone leave no text. The tooltip is always
// shown. Without a tap action the chip is disabled, so the click counts nothing.
TEST(Components, PickerChipContent)
{
    int taps = 0;
    const struct {
        const char *name;
        std::optional<QString> value;
        bool withChildren;
        bool withTap;
        QString shown;
    } cases[] = {
        {"value", QStringLiteral("Design review"), false, true, QStringLiteral("Design review")},
        {"label", std::nullopt, false, true, QStringLiteral("Task")},
        {"children only", std::nullopt, true, true, QString()},
        {"value and children", QStringLiteral("Billable"), true, true, QStringLiteral("Billable")},
        {"no action", std::nullopt, false, false, QStringLiteral("Task")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        taps = 0;
        std::vector<QWidget *> children;
        if (c.withChildren)
            children.push_back(new TagChip(Tag{1, QStringLiteral("Meeting"), QStringLiteral("#C2410C")}));
        PickerChip chip(Icon::task, c.value, QStringLiteral("Task"), QStringLiteral("Choose a task (optional)"),
                        c.withTap ? std::function<void()>([&taps] { ++taps; }) : nullptr, children);
        chip.resize(chip.sizeHint());
        chip.show();
        EXPECT_EQ(chip.shownText(), c.shown);
        EXPECT_EQ(chip.toolTip(), QStringLiteral("Choose a task (optional)"));
        EXPECT_EQ(bool(chip.findChild<TagChip *>()), c.withChildren);
        QTest::mouseClick(&chip, Qt::LeftButton);
        EXPECT_EQ(taps, c.withTap ? 1 : 0);
        EXPECT_EQ(chip.isEnabled(), c.withTap);
    }
}

TEST(Components, TagChipAndSkeletonColours)
{
    TagChip chip(Tag{1, QStringLiteral("Urgent"), QStringLiteral("#B91C1C")});
    chip.resize(chip.sizeHint());
    const QImage image = chip.grab().toImage();
    // The fill is the tag colour at 12 % over the page behind the chip.
    const QColor fill = QColor::fromRgba(image.pixel(6, image.height() / 2));
    const QColor page = colour(colours::page);
    const QColor tag = colour(0xFFB91C1C);
    // A 12 % blend means each channel is page × 0.88 + tag × 0.12. The tolerance of 3 allows for
    // rounding in painting.
    EXPECT_NEAR(fill.red(), page.red() * 0.88 + tag.red() * 0.12, 3);
    EXPECT_NEAR(fill.green(), page.green() * 0.88 + tag.green() * 0.12, 3);
    EXPECT_NEAR(fill.blue(), page.blue() * 0.88 + tag.blue() * 0.12, 3);
    EXPECT_EQ(chip.tagColour().rgba(), 0xFFB91C1Cu);

    // A box outside any pulse stays at the border colour, and colourAt(1) gives pale. Inside a
    // running SkeletonPulse the value climbs past 0.2, which moves the box's colour off border.
    SkeletonBox alone(100, 10);
    EXPECT_EQ(alone.currentColour().rgba(), colours::border);
    EXPECT_EQ(SkeletonBox::colourAt(1).rgba(), colours::pale);
    auto *box = new SkeletonBox(std::nullopt, 10);
    SkeletonPulse pulse(box);
    pulse.show();
    ASSERT_TRUE(waitUntil([&] { return pulse.value() > 0.2; }));
    EXPECT_NE(box->currentColour().rgba(), colours::border);
}

// A null action leaves the button inert, though it still shows its tooltip. The pixel at (2, 15)
// is lightAccent on the active button and page on the inert one.
TEST(Components, SquareIconButtonWithoutActionDoesNothing)
{
    int taps = 0;
    SquareIconButton active(
        Icon::timer, QStringLiteral("Switch to timer mode"), [&taps] { ++taps; }, true);
    SquareIconButton inert(Icon::edit, QStringLiteral("Stop the timer to add time manually"), nullptr);
    for (SquareIconButton *b : {&active, &inert}) {
        b->show();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(inert.toolTip(), QStringLiteral("Stop the timer to add time manually"));
    EXPECT_EQ(QColor::fromRgba(active.grab().toImage().pixel(2, 15)).rgba(), colours::lightAccent);
    EXPECT_EQ(QColor::fromRgba(inert.grab().toImage().pixel(2, 15)).rgba(), colours::page);
}

TEST(Components, BrandLogoFitsItsHeight)
{
    BrandLogo logo(28);
    EXPECT_TRUE(logo.isLoaded());
    EXPECT_EQ(logo.accessibleName(), QStringLiteral("Corvane"));
    EXPECT_EQ(logo.sizeHint().height(), 28);
    // The logo's width must be more than three times its 28-pixel height.
    EXPECT_GT(logo.sizeHint().width(), 28 * 3);
}

TEST(Components, PageBodyNeverWiderThan820)
{
    for (int width : {560, 820, 1280}) {
        SCOPED_TRACE(width);
        auto *child = new QWidget;
        PageBody body(child);
        body.resize(width, 400);
        body.show();
        // The child is capped at 820 pixels and centred. At 1280 it is 820 wide at x = 230; at 560
        // it fills the width at x = 0.
        EXPECT_EQ(child->width(), std::min(width, 820));
        EXPECT_EQ(child->x(), (width - child->width()) / 2);
    }
}

// An initial date outside the offered days is moved to the nearest end: 2019-06-01 becomes
// 2020-01-01 and 2027-01-09 becomes 2026-12-31. OK then returns the selected date.
TEST(DatePickers, TheDayPickerHoldsItsStartInsideTheOfferedDays)
{
    const struct {
        QDate initial;
        QDate expected;
    } cases[] = {
        {QDate(2026, 3, 5), QDate(2026, 3, 5)},
        {QDate(2019, 6, 1), QDate(2020, 1, 1)},
        {QDate(2027, 1, 9), QDate(2026, 12, 31)},
    };
    for (const auto &c : cases) {
        HostedWindow w;
        Started<std::optional<QDate>> picked(
            showAppDatePicker(w.page, c.initial, QDate(2020, 1, 1), QDate(2026, 12, 31)));
        auto *calendar = findShown<QCalendarWidget>(w.window.get(), QStringLiteral("calendar"));
        ASSERT_TRUE(calendar);
        EXPECT_EQ(calendar->selectedDate(), c.expected);
        QTest::mouseClick(findShown<QPushButton>(w.window.get(), QStringLiteral("dateOk")), Qt::LeftButton);
        ASSERT_TRUE(picked.waitDone());
        EXPECT_EQ(picked.value(), c.expected);
    }
    HostedWindow w;
    Started<std::optional<QDate>> cancelled(
        showAppDatePicker(w.page, QDate(2026, 3, 5), QDate(2020, 1, 1), QDate(2026, 12, 31)));
    // Cancel ends the task with no date.
    QTest::mouseClick(findShown<QPushButton>(w.window.get(), QStringLiteral("dateCancel")), Qt::LeftButton);
    ASSERT_TRUE(cancelled.waitDone());
    EXPECT_FALSE(cancelled.value());
}

TEST(DatePickers, TheMonthMenuOpensWithoutANestedEventLoop)
{
    // The calendar's own month button ran its menu with exec(): everything
    // the app awaited then resumed inside the click, under objects it may
    // delete (a sign-out closes the picker while its menu still runs).
    HostedWindow w;
    Started<std::optional<QDate>> picked(
        showAppDatePicker(w.page, QDate(2026, 3, 5), QDate(2020, 1, 1), QDate(2026, 12, 31)));
    auto *calendar = findShown<QCalendarWidget>(w.window.get(), QStringLiteral("calendar"));
    ASSERT_TRUE(calendar);
    auto *month = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_TRUE(month);
    bool ranNested = false;
    // A zero-delay timer can only fire during the click if the click runs an event loop. Finding a
    // popup then means the menu ran nested.
    QTimer::singleShot(0, [&ranNested] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            ranNested = true;
            popup->close();
        }
    });
    QTest::mouseClick(month, Qt::LeftButton);
    EXPECT_FALSE(ranNested);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    // Actions are indexed from zero, so index 5 is June. Clicking it must show month 6 of the same
    // year.
    QAction *june = menu->actions().at(5);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(june).center());
    EXPECT_EQ(calendar->monthShown(), 6);
    EXPECT_EQ(calendar->yearShown(), 2026);
    // Closing the window with no date picked must still end the picker's task.
    w.window.reset();
    ASSERT_TRUE(picked.waitDone());
}

TEST(DatePickers, APickerClosedWhileADateIsTypedFreesWhatTheTypingHeld)
{
    // Digits typed on the calendar show the date being typed until the
    // edit's delay ends it; closing the picker before then leaked the
    // calendar's date parser (LeakSanitizer reports it when the tests end).
    for (const bool range : {false, true}) {
        SCOPED_TRACE(range ? "range" : "day");
        HostedWindow w;
        std::optional<Started<std::optional<QDate>>> day;
        std::optional<Started<std::optional<DateRange>>> span;
        if (range)
            span.emplace(showDateRangePicker(w.page, QDate(2020, 1, 1), QDate(2026, 12, 31), std::nullopt));
        else
            day.emplace(showAppDatePicker(w.page, QDate(2026, 3, 5), QDate(2020, 1, 1), QDate(2026, 12, 31)));
        auto *calendar = findShown<QCalendarWidget>(w.window.get(), QStringLiteral("calendar"));
        ASSERT_TRUE(calendar);
        auto *view = calendar->findChild<QAbstractItemView *>();
        ASSERT_TRUE(view);
        // A digit typed on the calendar's view starts date entry. The window is then closed before
        // the entry's delay runs out, and the task must still finish for both kinds of picker.
        QTest::keyClick(view, Qt::Key_1);
        w.window.reset();
        ASSERT_TRUE(range ? span->waitDone() : day->waitDone());
    }
}

// The first tap sets the start and the next tap on or after it sets the end. A tap before the
// start begins again, so 10, 4, 6 gives 4 to 6. With no taps the given range is kept. A start with
// no end turns Save off.
TEST(DatePickers, RangeTapsPickTheStartThenTheEnd)
{
    const struct {
        const char *name;
        std::vector<QDate> taps;
        std::optional<DateRange> expected; // none: Save stays off
    } cases[] = {
        {"no taps keeps the range given", {}, DateRange{QDate(2026, 3, 2), QDate(2026, 3, 8)}},
        {"two taps", {QDate(2026, 3, 10), QDate(2026, 3, 20)}, DateRange{QDate(2026, 3, 10), QDate(2026, 3, 20)}},
        {"one day", {QDate(2026, 3, 10), QDate(2026, 3, 10)}, DateRange{QDate(2026, 3, 10), QDate(2026, 3, 10)}},
        {"a tap before the start begins again",
         {QDate(2026, 3, 10), QDate(2026, 3, 4), QDate(2026, 3, 6)},
         DateRange{QDate(2026, 3, 4), QDate(2026, 3, 6)}},
        {"a start alone cannot be saved", {QDate(2026, 3, 10)}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostedWindow w;
        Started<std::optional<DateRange>> picked(showDateRangePicker(w.page, QDate(2021, 1, 1), QDate(2027, 1, 1),
                                                                     DateRange{QDate(2026, 3, 2), QDate(2026, 3, 8)}));
        auto *calendar = findShown<QCalendarWidget>(w.window.get(), QStringLiteral("calendar"));
        ASSERT_TRUE(calendar);
        // Emitting clicked directly picks days without depending on where the calendar draws them.
        for (const QDate &day : c.taps)
            emit calendar->clicked(day);
        auto *save = findShown<QPushButton>(w.window.get(), QStringLiteral("dateOk"));
        EXPECT_EQ(save->isEnabled(), bool(c.expected));
        QTest::mouseClick(save, Qt::LeftButton);
        // A disabled Save leaves the task running, so the test dismisses the top of the host's
        // stack to end it with nullopt.
        if (!c.expected) {
            EXPECT_FALSE(picked.done());
            w.host->top()->dismiss();
        }
        ASSERT_TRUE(picked.waitDone());
        EXPECT_EQ(picked.value(), c.expected);
    }
}

} // namespace
