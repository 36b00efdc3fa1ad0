/*
 * Checks that widgets showing a record's text stay bounded when that text is huge. Each widget is
 * built by a factory into a bare window, fixed at several widths, shown, and then handed to
 * expectShownTextsBounded. Eliding is compared with Qt's own elidedText on short texts, and by
 * shape on long ones. The two long strings are built once at namespace scope and shared by every
 * case, which only reads them.
 */
#include "widgets/elided_label.h"
#include "widgets/entry_title.h"
#include "widgets/picker_chip.h"
#include "widgets/picker_field.h"
#include "widgets/project_label.h"
#include "widgets/shown_text.h"
#include "widgets/styled_text.h"
#include "widgets/tag_chip.h"
#include "widgets/wrapping_text.h"

#include "support/shown_texts.h"
#include "theme/theme.h"
#include "widget_fixture.h"

#include <QFontMetrics>
#include <QHBoxLayout>

#include <functional>
#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

// Two hundred thousand characters for descriptions and ten thousand for names. Both are far past
// what any tested width can show, so a widget at these widths can show only a start of them.
const QString kDescription = longText(200'000);
const QString kName = longText(10'000);

// Each widget that shows a record's text, shown with a very long one at
// widths from a squeezed column to a wide window: it lays out and asks room
// for no more than its lines show, and shows the text cut.
TEST(LongTexts, EachWidgetMeasuresOnlyWhatItsLinesShow)
{
    // Each case names the widget for the trace and builds it under the given parent. The window
    // then owns the widget and deletes it at the end of each loop pass.
    const struct {
        const char *name;
        std::function<QWidget *(QWidget *parent)> make;
    } cases[] = {
        {"styled text on one line",
         [](QWidget *parent) {
             auto *t = new StyledText(parent);
             t->setRuns({{kDescription, appFont(14), colour(colours::ink)}});
             // The whole text goes to the tooltip, so this case holds the long description twice.
             t->setToolTipWhenCut(kDescription);
             return t;
         }},
        {"wrapping text",
         [](QWidget *parent) { return new WrappingText(kDescription, appFont(14), Qt::black, parent); }},
        {"entry title with a task",
         [](QWidget *parent) { return new EntryTitle(kName, kDescription, 14.5, QStringLiteral("Add"), parent); }},
        {"project label with a client",
         [](QWidget *parent) { return new ProjectLabel(QStringLiteral("#C2410C"), kName, kName, 13, 2, parent); }},
        {"elided label", [](QWidget *parent) { return new ElidedLabel(kDescription, parent); }},
        {"tag chip",
         [](QWidget *parent) {
             return new TagChip(Tag{1, kName, QStringLiteral("#0E7490")}, parent);
         }},
        {"picker field",
         [](QWidget *parent) {
             return new PickerField(
                 kName, Icon::task, [] {}, false, {}, parent);
         }},
        {"picker chip",
         [](QWidget *parent) {
             return new PickerChip(
                 Icon::task, kName, QStringLiteral("Task"), QStringLiteral("Task"), [] {}, {}, parent);
         }},
    };
    for (const auto &c : cases) {
        // 24 and 42 squeeze the widget below any natural width, while 320 and 1400 are window
        // sizes; the bound and the cut must hold at both ends.
        for (const int width : {24, 42, 320, 1400}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << width);
            QWidget window;
            // Zero margins give the widget the window's whole width, so the width under test is
            // the one it gets.
            auto *layout = new QHBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            QWidget *shown = c.make(&window);
            layout->addWidget(shown);
            // The width is fixed before show so the first layout already runs at it.
            window.setFixedWidth(width);
            window.show();
            // Layout comes after show; measuring before the widget has a width would check an
            // unlaid widget.
            ASSERT_TRUE(waitUntil([&] { return shown->width() > 0; }));
            expectShownTextsBounded(&window);
            // findChild searches recursively, so a StyledText or ElidedLabel held inside another
            // widget is checked for its cut too. Widgets with neither are checked by the bound
            // alone.
            if (auto *text = window.findChild<StyledText *>()) {
                EXPECT_TRUE(text->isCut());
            }
            if (auto *label = window.findChild<ElidedLabel *>()) {
                EXPECT_TRUE(label->isCut());
            }
        }
    }
}

// Eliding measures a bounded start of the text and gives what eliding the
// whole would: the start, cut with the ellipsis, within the width.
TEST(LongTexts, ElidingCutsTheStartWithinTheWidth)
{
    // Every case elides with the 14-point app font, and the ellipsis is the single character
    // U+2026.
    const QFontMetrics metrics(appFont(14));
    const QString ellipsis(QChar(0x2026));
    const struct {
        const char *name;
        QString text;
        int width;
    } cases[] = {
        {"short, fits", QStringLiteral("Design review"), 400},
        {"short, cut", QStringLiteral("Design review for the spring campaign"), 90},
        {"long, narrow", kDescription, 24},
        {"long, wide", kDescription, 2400},
        // No room for any text: only the ellipsis (or nothing) stays.
        {"long, a pixel", kDescription, 1},
        {"long, no spaces", QString(50'000, QLatin1Char('i')), 300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = elideToWidth(metrics, c.text, c.width);
        // The shown text fits the width, except that a width narrower than the ellipsis may still
        // hold the ellipsis. At width 1 the bound is therefore the ellipsis's own advance.
        EXPECT_LE(metrics.horizontalAdvance(shown), std::max(c.width, metrics.horizontalAdvance(ellipsis)));
        // Under 100 characters the result must equal elidedText exactly. Longer texts, of which
        // eliding measures only a start, are checked by shape: cut with the ellipsis, or empty
        // only at one pixel.
        if (c.text.size() < 100)
            EXPECT_EQ(shown, metrics.elidedText(c.text, Qt::ElideRight, c.width));
        else
            EXPECT_TRUE(shown.endsWith(ellipsis) || (shown.isEmpty() && c.width == 1)) << shown.size();
        // Dropping one trailing ellipsis leaves the kept start, which must be a prefix of the
        // input. For example, "Design review for…" gives "Design review for".
        const QString start = shown.endsWith(ellipsis) ? shown.chopped(1) : shown;
        EXPECT_TRUE(c.text.startsWith(start));
        // shownPart with this width and 2 stays within 2 × (width + 8) characters. That is 64 at
        // width 24 and 4816 at width 2400.
        EXPECT_LE(shownPart(c.text, c.width, 2).size(), 2 * (qsizetype(c.width) + 8));
    }
}

} // namespace
