/*
 * Builds and applies the application's single light theme: a palette, a style sheet whose "@role"
 * words become hex colours, the Inter font loaded from the assets folder, and a proxy over Fusion
 * that paints its own check and radio marks. buildAppTheme loads the fonts first, throwing
 * ThemeError when none loads or none is Inter, and then assembles palette, sheet and font.
 * applyAppTheme installs style, palette, font and sheet on the application and adds one event
 * filter. That filter clears a window's Qt::WA_KeyboardFocusChange mark when the pointer is
 * pressed there, and mirrors the mark into each button's keyboardFocus property, which the sheet's
 * ring rules match. Asset paths come from one static override string or, while it is empty, from
 * data/assets beside the executable.
 */
#include "theme/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace corvane {

namespace {

// More rows than any drop-down holds: the list is as long as the screen lets it be.
constexpr int kDropDownRows = 1000;

// A function-local static, so setAssetsDir and assetsDir share one string that exists before its
// first use; empty means no override.
QString &assetsOverride()
{
    static QString dir;
    return dir;
}

// Pairs the word themedSheet matches after "@" with the colour it writes in its place.
struct ColourRole {
    const char *name;
    QRgb rgba;
};

// The roles a style sheet names as "@name".
constexpr ColourRole colourRoles[] = {
    {"accent", colours::accent},
    {"accentHover", colours::accentHover},
    {"focus", colours::focus},
    {"ink", colours::ink},
    {"page", colours::page},
    {"border", colours::border},
    {"lightAccent", colours::lightAccent},
    {"error", colours::error},
    {"errorHover", colours::errorHover},
    {"secondaryText", colours::secondaryText},
    {"hint", colours::hint},
    {"surface", colours::surface},
    {"onFill", colours::onFill},
    {"pale", colours::pale},
    {"outline", colours::outline},
};

// Fusion with the theme's tool-tip delay and its own check box and radio marks
// (accent when chosen, a hint-coloured outline otherwise).
class AppStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the Fusion style created here, so nothing else deletes it.
    explicit AppStyle(int toolTipDelayMs)
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), m_toolTipDelayMs(toolTipDelayMs)
    {
    }

    // With a fall-asleep delay of 0, moving from one tool tip to the next waits the full wake-up
    // delay again instead of showing at once.
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return m_toolTipDelayMs;
        if (hint == SH_ToolTip_FallAsleepDelay)
            return 0;
        // A long menu scrolls within the screen rather than spreading into columns.
        if (hint == SH_Menu_Scrollable)
            return 1;
        // Every other hint is Fusion's.
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // A scroll area is a frame, not a control: Tab goes through it to what it shows.
    void polish(QWidget *widget) override
    {
        // Fusion's own polish runs first; the two adjustments below are made on top of it.
        QProxyStyle::polish(widget);
        if (qobject_cast<QScrollArea *>(widget))
            widget->setFocusPolicy(Qt::NoFocus);
        // A drop-down list shows all its items where the screen holds them (the list is cut to the screen).
        if (auto *combo = qobject_cast<QComboBox *>(widget))
            combo->setMaxVisibleItems(kDropDownRows);
    }
    using QProxyStyle::polish;

    // Check boxes and radio buttons are painted here in full; every other primitive except the
    // focus rectangle goes to Fusion unchanged.
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // The native focus frame (a tinted box) never matches the theme: the style sheet's
        // focus rules and the painted controls show the focus ring instead.
        if (element == PE_FrameFocusRect)
            return;
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // State_NoChange counts as on, so a partly checked box gets the same accent fill and edge
        // as a checked one; only the mark drawn inside differs.
        const bool on = option->state & (State_On | State_NoChange);
        const bool enabled = option->state & State_Enabled;
        QColor fill = on ? colour(colours::accent) : colour(colours::surface);
        QColor edge = on ? colour(colours::accent) : colour(colours::hint);
        // Disabled: a chosen mark fills with the border colour and an unchosen one keeps the
        // surface; the edge is the border colour either way.
        if (!enabled) {
            fill = on ? colour(colours::border) : colour(colours::surface);
            edge = colour(colours::border);
        }
        // Saved and restored so the pen, brush and antialiasing set here do not carry into later
        // painting with the same painter.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // One pixel in on each side keeps the 1.5-pixel pen inside the option's rect: a 16 by 16
        // rect gives a 14 by 14 box at (1, 1).
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        painter->setPen(QPen(edge, 1.5));
        painter->setBrush(fill);
        // The radio's body is always surface-filled, overriding the fill above; when on, a dot in
        // the edge colour sits inside it. With a 14-pixel box the inset is 3.78, leaving a dot
        // about 6.4 pixels across.
        if (element == PE_IndicatorRadioButton) {
            painter->setBrush(colour(colours::surface));
            painter->drawEllipse(box);
            if (on) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(edge);
                const qreal inset = box.width() * 0.27;
                painter->drawEllipse(box.adjusted(inset, inset, -inset, -inset));
            }
        } else {
            // The tick's points are fractions of the box, so it scales with the indicator: in a 14
            // by 14 box at (1, 1) it runs from (4.08, 8.28) down to (6.88, 11.08) and up to
            // (11.92, 5.2).
            painter->drawRoundedRect(box, 3, 3);
            if (option->state & State_On) {
                QPainterPath tick;
                tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
                tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
                tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
                painter->setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                painter->setBrush(Qt::NoBrush);
                painter->drawPath(tick);
            } else if (option->state & State_NoChange) {
                // The partly-checked mark is a dash across the middle half of the box, at its
                // vertical centre.
                painter->setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
                const qreal y = box.center().y();
                painter->drawLine(QPointF(box.left() + box.width() * 0.25, y),
                                  QPointF(box.right() - box.width() * 0.25, y));
            }
        }
        painter->restore();
    }

private:
    // Taken from AppTheme::toolTipDelayMs and returned as the tool tip's wake-up delay.
    int m_toolTipDelayMs;
};

// The same colours go into all three groups, except that the disabled group's window, plain and
// button text turn hint; tool tips are ink with surface text, as the sheet's QToolTip rule also
// paints them.
QPalette themePalette()
{
    QPalette p;
    const QColor ink = colour(colours::ink);
    const QColor white = colour(colours::surface);
    const QColor border = colour(colours::border);
    const QColor hint = colour(colours::hint);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, colour(colours::page));
        p.setColor(group, QPalette::WindowText, disabled ? hint : ink);
        p.setColor(group, QPalette::Base, white);
        p.setColor(group, QPalette::AlternateBase, colour(colours::page));
        p.setColor(group, QPalette::Text, disabled ? hint : ink);
        p.setColor(group, QPalette::PlaceholderText, hint);
        p.setColor(group, QPalette::Button, white);
        p.setColor(group, QPalette::ButtonText, disabled ? hint : ink);
        p.setColor(group, QPalette::BrightText, white);
        // Text selection is light accent with ink text.
        p.setColor(group, QPalette::Highlight, colour(colours::lightAccent));
        p.setColor(group, QPalette::HighlightedText, ink);
        p.setColor(group, QPalette::ToolTipBase, ink);
        p.setColor(group, QPalette::ToolTipText, white);
        p.setColor(group, QPalette::Link, colour(colours::accent));
        p.setColor(group, QPalette::LinkVisited, colour(colours::accent));
        p.setColor(group, QPalette::Light, white);
        p.setColor(group, QPalette::Midlight, colour(colours::page));
        p.setColor(group, QPalette::Mid, border);
        p.setColor(group, QPalette::Dark, colour(colours::hint));
        p.setColor(group, QPalette::Shadow, ink);
    }
    return p;
}

QString themeStyleSheet()
{
    // Selectors such as [variant="filled"], [role="title"] or [keyboardFocus="true"] match dynamic
    // properties the widgets set. Each focus rule widens the border by as much as it trims the
    // padding, so text does not move: 1px border plus 7px padding equals 2px plus 6px, and a
    // filled button's 4px double border plus 13px equals 1px plus 16px. combobox-popup: 0 gives
    // drop-downs the list popup in which setMaxVisibleItems applies.
    QString sheet = QStringLiteral(R"(
QToolTip { background-color: @ink; color: @onFill; border: none; border-radius: 4px; padding: 4px 8px; }

QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QTimeEdit, QDateEdit, QSpinBox {
  background-color: @surface; color: @ink; border: 1px solid @border; border-radius: 8px;
  padding: 7px 10px; selection-background-color: @lightAccent; selection-color: @ink; }
QPlainTextEdit, QTextEdit { padding: 4px 6px; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 20px; border: none; }
QComboBox::down-arrow { image: url(@chevronDown); width: 10px; height: 10px; }
QComboBox::down-arrow:disabled { image: none; }
QComboBox { combobox-popup: 0; }
QComboBox QAbstractItemView { background-color: @surface; color: @ink; border: 1px solid @border; outline: 0;
  selection-background-color: @lightAccent; selection-color: @ink; }
QLineEdit:focus, QComboBox:focus, QTimeEdit:focus, QDateEdit:focus, QSpinBox:focus {
  border: 2px solid @focus; padding: 6px 9px; }
QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid @focus; padding: 3px 5px; }
QLineEdit:disabled, QPlainTextEdit:disabled, QComboBox:disabled { color: @hint; background-color: @page; }
QLineEdit[invalid="true"] { border: 1px solid @error; }

QPushButton { background-color: @surface; color: @ink; border: 1px solid @border; border-radius: 8px;
  padding: 7px 16px; font-weight: 500; }
QPushButton:hover { background-color: @page; }
QPushButton:pressed { background-color: @border; }
QPushButton:disabled { color: @hint; border-color: @border; background-color: @page; }
QPushButton[variant="filled"] { background-color: @accent; color: @onFill; border: 1px solid @accent; }
QPushButton[variant="filled"]:hover { background-color: @accentHover; border-color: @accentHover; }
QPushButton[variant="filled"]:disabled { background-color: @border; border-color: @border; color: @hint; }
QPushButton[variant="danger"] { background-color: @error; color: @onFill; border: 1px solid @error; }
QPushButton[variant="danger"]:hover { background-color: @errorHover; border-color: @errorHover; }
QPushButton[variant="danger"]:disabled { background-color: @border; border-color: @border; color: @hint; }
QPushButton[variant="dangerOutline"] { color: @error; border-color: @error; }
QPushButton[variant="text"] { background-color: transparent; border: none; color: @accent; padding: 6px 10px; }
QPushButton[variant="text"]:hover { background-color: @lightAccent; }
QPushButton[variant="text"]:disabled { color: @hint; background-color: transparent; }
QPushButton[keyboardFocus="true"] { border: 2px solid @focus; padding: 6px 15px; }
QPushButton[variant="text"][keyboardFocus="true"] { border: 2px solid @focus; padding: 4px 8px; }
QPushButton[variant="filled"][keyboardFocus="true"], QPushButton[variant="danger"][keyboardFocus="true"] {
  border: 4px double @focus; background-clip: padding; padding: 4px 13px; }

QToolButton { border: none; border-radius: 6px; padding: 4px; background-color: transparent; }
QToolButton:hover { background-color: @border; }
QToolButton[keyboardFocus="true"] { border: 2px solid @focus; padding: 2px; }
QToolButton[rowIcon="true"] { border: none; border-radius: 16px; background: transparent; }
QToolButton[rowIcon="true"]:hover, QToolButton[rowIcon="true"][keyboardFocus="true"] { background: @lightAccent; }
QToolButton[rowIcon="true"]:pressed { background: rgba(194, 65, 12, 41); }
QToolButton[rowIcon="true"][keyboardFocus="true"] { border: 2px solid @focus; }

QMenu { background-color: @surface; border: 1px solid @border; border-radius: 8px; padding: 4px 0px; }
QMenu::item { padding: 7px 20px 7px 14px; color: @ink; background-color: transparent; }
QMenu::item:selected { background-color: @lightAccent; }
QMenu::item:disabled { color: @hint; }
QMenu::separator { height: 1px; background: @border; margin: 4px 0px; }

QProgressBar { background-color: @lightAccent; border: none; border-radius: 2px; max-height: 4px; text-align: center; }
QProgressBar::chunk { background-color: @accent; border-radius: 2px; }

QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; }
QScrollBar::handle:vertical { background: @border; border-radius: 4px; min-height: 24px; margin: 1px 2px; }
QScrollBar::handle:vertical:hover { background: @hint; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0px; }
QScrollBar::handle:horizontal { background: @border; border-radius: 4px; min-width: 24px; margin: 2px 1px; }
QScrollBar::handle:horizontal:hover { background: @hint; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; }
QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }

QTabBar::tab { background: transparent; color: @secondaryText; padding: 8px 14px; border: none; }
QTabBar::tab:selected { color: @accent; border-bottom: 2px solid @accent; }

QCalendarWidget QWidget#qt_calendar_navigationbar { background-color: @surface; }
QCalendarWidget QToolButton { color: @ink; font-weight: 600; padding: 4px 8px; }
QCalendarWidget QToolButton::menu-indicator { image: none; width: 0px; }
QCalendarWidget QAbstractItemView { background-color: @surface; color: @ink; outline: 0;
  selection-background-color: @accent; selection-color: @onFill; }
QCalendarWidget QAbstractItemView:disabled { color: @border; }

QLabel[role="title"] { color: @ink; font-size: 18px; font-weight: 600; }
QLabel[role="secondary"] { color: @secondaryText; }
QLabel[role="hint"] { color: @hint; }
QLabel[role="error"] { color: @error; }
QLabel[role="accent"] { color: @accent; }

QWidget[appBar="true"] { background-color: @ink; color: @onFill; }

QFrame#entriesServiceCopy { background-color: @lightAccent; border-radius: 8px; }
QWidget[appBar="true"] QLabel { color: @onFill; }
)");
    // Colours are put in before the chevron path, so an "@" word inside the asset path can never
    // be taken for a role; "@chevronDown" is no role and survives themedSheet unchanged.
    sheet = themedSheet(sheet);
    sheet.replace(QLatin1String("@chevronDown"), assetPath(QStringLiteral("icons/chevron-down.svg")));
    return sheet;
}

// Keeps the keyboard's focus ring to keys that came from the keyboard: Qt marks
// the window when Tab, Shift+Tab or a shortcut moves them, and a press of the
// pointer in the window ends that. Buttons follow through keyboardFocusProperty,
// which the style sheet's ring rules read; painted controls read the mark.
class KeyboardFocusRings : public QObject {
public:
    // applyAppTheme looks for this name to install the filter only once.
    explicit KeyboardFocusRings(QObject *parent) : QObject(parent)
    {
        setObjectName(QStringLiteral("keyboardFocusRings"));
    }

    // Installed on the application, so it sees events for every object; it only watches and always
    // returns false, leaving every event to its target.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A press anywhere in the window ends keyboard mode for the whole window, not only for
            // the widget pressed.
            endKeyboardFocus(widget->window());
            break;
        case QEvent::FocusIn:
            // Focus gained by a click ends keyboard mode as well; the ring of the widget that took
            // focus is then recomputed, so a button reached by Tab shows its ring at once.
            if (static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason)
                endKeyboardFocus(widget->window());
            showRing(widget);
            break;
        case QEvent::FocusOut:
            // Recomputes the ring of the button losing focus.
            showRing(widget);
            break;
        default:
            break;
        }
        return false;
    }

private:
    // A no-op unless the window is in keyboard mode, so ordinary clicks cost nothing. After the
    // mark is cleared, the focused widget in this window is refreshed, and update() also repaints
    // painted controls that read the mark themselves.
    static void endKeyboardFocus(QWidget *window)
    {
        if (!window->testAttribute(Qt::WA_KeyboardFocusChange))
            return;
        window->setAttribute(Qt::WA_KeyboardFocusChange, false);
        if (QWidget *focused = QApplication::focusWidget(); focused && focused->window() == window) {
            showRing(focused);
            focused->update();
        }
    }

    // Only buttons carry the property. The early return when nothing changed skips the repolish,
    // which is the costly part.
    static void showRing(QWidget *widget)
    {
        if (!qobject_cast<QAbstractButton *>(widget))
            return;
        const bool ring = widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
        if (widget->property(keyboardFocusProperty).toBool() == ring)
            return;
        widget->setProperty(keyboardFocusProperty, ring);
        // The style sheet matches property selectors only when a widget is polished, so a changed
        // property shows only after this unpolish and polish.
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
    }
};

} // namespace

// QColor::HexRgb drops the alpha channel, so a role's transparency does not reach the sheet.
QString css(QRgb rgba)
{
    return QColor::fromRgba(rgba).name(QColor::HexRgb);
}

// One pass over the matches, copying the text between replaced ones. The pattern takes the whole
// run of letters, so "@accentHover" is looked up as accentHover, not as accent. An unknown word
// leaves copied where it was, and the next slice copies it through unchanged. The regular
// expression is static, compiled once.
QString themedSheet(const QString &sheet)
{
    static const QRegularExpression roleName(QStringLiteral("@([A-Za-z]+)"));
    QString out;
    out.reserve(sheet.size());
    qsizetype copied = 0;
    for (auto matches = roleName.globalMatch(sheet); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        const QStringView name = match.capturedView(1);
        const auto role = std::find_if(std::begin(colourRoles), std::end(colourRoles),
                                       [name](const ColourRole &r) { return name == QLatin1String(r.name); });
        if (role == std::end(colourRoles))
            continue;
        // The text since the last replaced role, up to this match.
        out += QStringView(sheet).mid(copied, match.capturedStart() - copied);
        out += css(role->rgba);
        copied = match.capturedEnd();
    }
    // The text after the last replaced role, or the whole sheet when none matched.
    out += QStringView(sheet).mid(copied);
    return out;
}

QString assetsDir()
{
    if (!assetsOverride().isEmpty())
        return assetsOverride();
    // Used while no override is set; this depends on where the executable runs from, not on the
    // working directory.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets"));
}

void setAssetsDir(const QString &dir)
{
    assetsOverride() = dir;
}

QString assetPath(const QString &relative)
{
    return QDir(assetsDir()).filePath(relative);
}

// Files load in name order, so the family list comes out the same each run; a family several files
// share is listed once. A file that fails to load is skipped, and the function throws only when no
// file at all gave a family, which includes a missing or empty folder.
QStringList loadAppFonts(const QString &fontsDir)
{
    QStringList families;
    const QDir dir(fontsDir);
    const QStringList files =
        dir.entryList({QStringLiteral("*.otf"), QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        if (id < 0)
            continue;
        for (const QString &family : QFontDatabase::applicationFontFamilies(id))
            if (!families.contains(family))
                families << family;
    }
    if (families.isEmpty())
        throw ThemeError("No font loaded from " + fontsDir.toStdString());
    return families;
}

QFont appFont(qreal pixelSize, QFont::Weight weight)
{
    QFont font(QString::fromLatin1(appFontFamily));
    // Adding 0.5 and flooring rounds halves up: 13.5 gives 14 and 12.4 gives 12.
    font.setPixelSize(int(std::floor(pixelSize + 0.5)));
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// Even when other fonts loaded, a missing Inter family throws, since appFont names that family
// alone; toolTipDelayMs keeps its default of 400.
AppTheme buildAppTheme()
{
    const QStringList families = loadAppFonts(assetPath(QStringLiteral("fonts")));
    if (!families.contains(QString::fromLatin1(appFontFamily)))
        throw ThemeError("The font files hold no face of the family Inter");
    AppTheme theme;
    theme.palette = themePalette();
    theme.styleSheet = themeStyleSheet();
    theme.font = appFont(14);
    return theme;
}

void applyAppTheme(QApplication &app, const AppTheme &theme)
{
    // QApplication takes ownership of the new style and deletes the one it replaces. The style
    // goes in before the style sheet, which is applied on top of it.
    QApplication::setStyle(new AppStyle(theme.toolTipDelayMs));
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.font);
    app.setStyleSheet(theme.styleSheet);
    // The object-name check keeps a second call from installing a second filter; the filter is
    // parented to the application, which owns it. A second call still replaces the style, palette,
    // font and sheet.
    if (!app.findChild<QObject *>(QStringLiteral("keyboardFocusRings"), Qt::FindDirectChildrenOnly))
        app.installEventFilter(new KeyboardFocusRings(&app));
}

} // namespace corvane
