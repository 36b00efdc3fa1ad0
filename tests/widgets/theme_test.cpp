/*
 * These tests check the theme the test environment applies to the whole application: font faces,
 * palette colours, style sheet output and the text replacement that turns role names into colours.
 * Each test reads global application state, such as `QApplication::font()`, `palette()`, `style()`
 * and `qApp->styleSheet()`, so it depends on the theme being applied before any test runs. Pixel
 * checks grab real widgets and sample their fill. The helpers `appFont`, `loadAppFonts`,
 * `themedSheet` and `css` are exercised directly, along with the `colours` constants they must
 * agree with.
 */
#include "theme/theme.h"

#include "support/temp_dir.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Requires the application font and every weight from Normal to Bold to resolve to the app's own
// family. Each step must have a strictly higher resolved weight and a strictly wider advance for
// the same sample text, so two weights falling back to one face would fail.
TEST(Theme, TextIsSetInInterAndEachWeightIsItsOwnFace)
{
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("Inter"));
    const QString sample = QStringLiteral("Corvane tracks 12:45 of work");
    qreal previousWidth = 0;
    int previousWeight = 0;
    for (QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold}) {
        SCOPED_TRACE(int(weight));
        const QFont font = appFont(14, weight);
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), QStringLiteral("Inter"));
        // Both running values start at 0, so the first weight passes on any positive result; after
        // that, each weight is compared with the one before it.
        EXPECT_GT(info.weight(), previousWeight);
        // A synthesised bold would keep the advance widths of the regular face.
        const qreal width = QFontMetricsF(font).horizontalAdvance(sample);
        EXPECT_GT(width, previousWidth);
        previousWidth = width;
        previousWeight = info.weight();
    }
}

// An empty folder must throw. So must a folder whose only file has a face's file name but is not a
// font, so a matching file name alone is not enough to pass.
TEST(Theme, AFontFolderWithoutFacesFailsLoudly)
{
    test::TempDir dir;
    EXPECT_THROW(loadAppFonts(dir.path()), ThemeError);
    QFile junk(dir.path() + QStringLiteral("/Inter-Regular.otf"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a font");
    junk.close();
    EXPECT_THROW(loadAppFonts(dir.path()), ThemeError);
}

// Each role is checked in both the Active and Inactive groups, so a colour set for only one group
// fails. Disabled text and the tooltip wake-up delay are checked separately after the table.
TEST(Theme, PaletteCarriesTheColourRoles)
{
    const QPalette p = QApplication::palette();
    const struct {
        QPalette::ColorRole role;
        QRgb expected;
    } cases[] = {
        {QPalette::Window, colours::page},
        {QPalette::WindowText, colours::ink},
        {QPalette::Base, colours::surface},
        {QPalette::Text, colours::ink},
        {QPalette::Button, colours::surface},
        {QPalette::ButtonText, colours::ink},
        {QPalette::Highlight, colours::lightAccent},
        {QPalette::HighlightedText, colours::ink},
        {QPalette::ToolTipBase, colours::ink},
        {QPalette::ToolTipText, colours::surface},
        {QPalette::PlaceholderText, colours::hint},
        {QPalette::Link, colours::accent},
        {QPalette::Mid, colours::border},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.role));
        EXPECT_EQ(p.color(QPalette::Active, c.role).rgba(), c.expected);
        EXPECT_EQ(p.color(QPalette::Inactive, c.role).rgba(), c.expected);
    }
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Text).rgba(), colours::hint);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 400);
}

// Polishing first applies the style sheet before the size hint is read. The size is at least
// 120×36, and the sample point is the middle column at four fifths of the height. For a height of
// 36 that is row 4*36/5 = 28, which lies inside the fill rather than on the top edge.
QRgb centrePixel(QWidget &w)
{
    w.ensurePolished();
    w.resize(w.sizeHint().expandedTo(QSize(120, 36)));
    const QImage image = w.grab().toImage();
    return image.pixel(image.width() / 2, 4 * image.height() / 5);
}

TEST(Theme, TheStyleSheetPaintsWithTheRoles)
{
    // Any '@' left in the application's sheet means a role name was not turned into a colour.
    EXPECT_FALSE(qApp->styleSheet().contains(QLatin1Char('@'))) << "a colour role was left unreplaced";
    const struct {
        const char *variant;
        QRgb fill;
    } cases[] = {
        {"filled", colours::accent},
        {"danger", colours::error},
        {"", colours::surface},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.variant);
        // The label is only spaces, so no glyph covers the sampled pixel. An empty variant leaves
        // the property unset, which tests the default button fill.
        QPushButton button(QStringLiteral("  "));
        if (*c.variant)
            button.setProperty("variant", QString::fromLatin1(c.variant));
        EXPECT_EQ(centrePixel(button), c.fill);
    }
    QLineEdit field;
    EXPECT_EQ(centrePixel(field), colours::surface);
}

// Role names are replaced by lower-case hex colours, and the longer name wins, so "@accentHover"
// does not become the accent colour followed by "Hover". Unknown names, a bare '@' inside a word
// and colours already written out pass through unchanged, and empty text stays empty.
TEST(Theme, SheetsNameTheirColoursByRole)
{
    const struct {
        const char *sheet;
        const char *expected;
    } cases[] = {
        {"color: @ink;", "color: #0f172a;"},
        // A role whose name begins another's is not cut short.
        {"background: @accent; border-color: @accentHover;", "background: #c2410c; border-color: #ad3a0b;"},
        {"a: @lightAccent; b: @error; c: @errorHover;", "a: #ffedd5; b: #b91c1c; c: #991b1b;"},
        {"QLabel { border: 1px solid @outline; background: @pale; color: @onFill; }",
         "QLabel { border: 1px solid #cbd5e1; background: #f1f5f9; color: #ffffff; }"},
        // Words that name no role, and colours written out, stay.
        {"image: url(@chevronDown); color: #FDBA74; a@b", "image: url(@chevronDown); color: #FDBA74; a@b"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sheet);
        EXPECT_EQ(themedSheet(QString::fromLatin1(c.sheet)), QString::fromLatin1(c.expected));
    }
    // `css` formats a colour as '#' followed by six lower-case hex digits.
    EXPECT_EQ(css(colours::secondaryText), QStringLiteral("#475569"));
}

} // namespace
