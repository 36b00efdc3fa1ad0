/*
 * Builds the desktop settings page as cards of switches, drop-downs, time buttons, day chips and a
 * shortcut row, each bound to a field of the settings store. Each row builder registers a
 * refresher that copies the store's current settings into its widgets. refresh runs all of them at
 * construction and on each change of the store, so the widgets show what the store holds rather
 * than their own last click. User actions go through write, which starts the store's update with
 * the current settings copied and the named fields changed. Without platform services the tray and
 * shortcut switches are disabled and their cards carry a note. A new shortcut is recorded in a
 * modal dialog that filters application-wide key events and pauses the global shortcuts while it
 * listens.
 */
#include "screens/settings/settings_screen.h"

#include "desktop/desktop_platform_services.h"
#include "desktop/desktop_settings_store.h"
#include "platform/key_usage.h"
#include "screens/settings/update_settings_section.h"
#include "screens/shell/home_pages.h"
#include "screens/shell/update_banner.h"
#include "screens/shell/workspace_home_screen.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "widgets/button_look.h"
#include "widgets/dialog_buttons.h"
#include "widgets/flow_layout.h"
#include "widgets/focus_ring.h"
#include "widgets/page_body.h"
#include "widgets/plain_label.h"
#include "widgets/surface_card.h"
#include "widgets/time_picker.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

const QString notAvailable = QStringLiteral("Not available on this system.");

// Options are stored in minutes, but formatDurationHm takes seconds.
QString durationOption(std::int64_t minutes)
{
    return formatDurationHm(minutes * 60);
}

// Sixty minutes and more read as hours, so 90 is passed on as 1.5 hours; shorter times read as
// minutes, for example "45m".
QString longTimerOption(std::int64_t minutes)
{
    if (minutes >= 60)
        return formatHoursAmount(double(minutes) / 60.0);
    return QString::number(minutes) + QStringLiteral("m");
}

// Minutes after midnight as the clock shows them; the end of the day (1440) reads 00:00.
QTime timeOfMinutes(std::int64_t minutes)
{
    // The remainder is taken twice so that negative values wrap as well. For example, 1440 gives 0
    // and reads 00:00, -30 gives 1410 and reads 23:30, and 1500 gives 60 and reads 01:00.
    const int m = int(((minutes % 1440) + 1440) % 1440);
    return QTime(m / 60, m % 60);
}

// Labels made here wrap, so long titles and notes grow in height instead of widening the card.
QLabel *text(const QString &value, qreal size, QFont::Weight weight, QRgb rgba, QWidget *parent)
{
    QLabel *l = plainLabel(value, appFont(size, weight), rgba, parent);
    l->setWordWrap(true);
    return l;
}

void setTextColour(QLabel *label, QRgb rgba)
{
    // The colour goes through the palette's WindowText role, so a row can switch between ink and
    // hint on each refresh without a style sheet.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour(rgba));
    label->setPalette(p);
}

QWidget *divider()
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setStyleSheet(themedSheet(QStringLiteral("background: @border;")));
    return line;
}

// A drop-down whose arrow is drawn over the styled box.
class ChoiceBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // The base class paints the box first, and the chevron is drawn over it: its tip is 14 px from
    // the right edge and 2.5 px below the middle, each arm 4.5 px. It turns to the hint colour
    // when the box is disabled. choiceRow's style sheet removes the native arrow image so only
    // this one shows.
    void paintEvent(QPaintEvent *event) override
    {
        QComboBox::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF tip(width() - 14, height() / 2.0 + 2.5);
        QPainterPath arrow;
        arrow.moveTo(tip.x() - 4.5, tip.y() - 4.5);
        arrow.lineTo(tip);
        arrow.lineTo(tip.x() + 4.5, tip.y() - 4.5);
        p.setPen(QPen(colour(isEnabled() ? colours::secondaryText : colours::hint), 1.6, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.drawPath(arrow);
    }
};

// Minute choices shared by the idle delay and the no-timer reminder.
const std::vector<std::int64_t> shortOptions{1, 2, 5, 10, 15, 20, 30, 45, 60};

} // namespace

// ---------------------------------------------------------------------------
// Shortcuts from key events

std::optional<Shortcut> shortcutFromKeyEvent(const QKeyEvent &event)
{
    // A shortcut needs Ctrl, Alt or Meta held together with a key that is not a modifier. Shift
    // alone does not qualify, but it is kept as part of the combination.
    const Qt::KeyboardModifiers held = event.modifiers();
    const bool control = held.testFlag(Qt::ControlModifier);
    const bool alt = held.testFlag(Qt::AltModifier);
    const bool meta = held.testFlag(Qt::MetaModifier);
    const bool shift = held.testFlag(Qt::ShiftModifier);
    if (!(control || alt || meta) || RecordShortcutDialog::isModifier(event.key()))
        return std::nullopt;
    // The stored key is the physical key's HID usage, taken from the native scan code; a key with
    // no usage gives no shortcut. The label below is only for display.
    const std::optional<std::uint32_t> usage = hidUsageForNativeScanCode(event.nativeScanCode());
    if (!usage)
        return std::nullopt;
    // Qt's native name of the key comes first, then the typed text. A single character is
    // upper-cased, so "a" reads "A".
    QString label = QKeySequence(event.key()).toString(QKeySequence::NativeText);
    if (label.isEmpty())
        label = event.text();
    if (label.size() == 1)
        label = label.toUpper();
    Shortcut s;
    s.key = *usage;
    s.keyLabel = label;
    s.control = control;
    s.alt = alt;
    s.shift = shift;
    s.meta = meta;
    return s;
}

// ---------------------------------------------------------------------------
// Switch

SettingsSwitch::SettingsSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    makeKeyboardButton(this);
    setFixedSize(sizeHint());
}

void SettingsSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A gap as wide as the ring between the two: on an on switch the track is of the ring's colour.
    constexpr qreal gap = kFocusRingWidth;
    constexpr qreal around = kFocusRingWidth + gap;
    // The track is inset on every side by the ring's width plus an equal gap, and by one more
    // pixel top and bottom. This leaves room for the focus ring drawn around it.
    const QRectF track = QRectF(rect()).adjusted(around, around + 1, -around, -around - 1);
    QColor fill = colour(isChecked() ? colours::accent : colours::outline);
    // A disabled switch uses paler fills, so its state stays readable while it clearly can't be
    // changed.
    if (!isEnabled())
        fill = isChecked() ? QColor(0xF4, 0xB8, 0x9C) : colour(colours::border);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob is 4 px smaller than the track's height and inset 2 px, resting at the right end
    // when checked. A 20 px track gives a 16 px knob.
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    // The ring's rectangle is the track grown back by the inset and its radius is the track's
    // radius plus the same amount, so it stays the same shape as the track.
    paintFocusRingIfShown(p, this, track.adjusted(-around, -around, around, around), track.height() / 2 + around);
}

// ---------------------------------------------------------------------------
// Recording dialog

RecordShortcutDialog::RecordShortcutDialog(DesktopPlatformServices *services, QWidget *parent)
    : ModalDialogFor(parent), m_services(services)
{
    setObjectName(QStringLiteral("recordShortcutDialog"));
    setAccessibleName(QStringLiteral("Press the new shortcut"));
    setPreferredWidth(408);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    layout->addWidget(text(QStringLiteral("Press the new shortcut"), 18, QFont::DemiBold, colours::ink, this));
    m_text = text(QStringLiteral("For example Ctrl+Alt+T. Press Esc to cancel."), 13, QFont::Normal,
                  colours::secondaryText, this);
    m_text->setObjectName(QStringLiteral("recordShortcutText"));
    m_text->setFixedWidth(360);
    layout->addWidget(m_text);
    DialogButtons buttons(this);
    QPushButton *cancel = buttons.add(QStringLiteral("Cancel"), QStringLiteral("recordShortcutCancel"),
                                      ButtonLook::text, [this] { dismiss(); });
    // Cancel never takes focus, so no key press lands on it; the keyboard's way out is Esc, which
    // onKey handles.
    cancel->setFocusPolicy(Qt::NoFocus);
    layout->addLayout(buttons.layout());

    // The filter is installed on the whole application, so key presses meant for any widget reach
    // the dialog first. m_listening records that the filter is installed. suspendShortcuts pauses
    // the global shortcuts, so pressing the current hotkey is recorded instead of acted on.
    qApp->installEventFilter(this);
    m_listening = true;
    if (m_services)
        m_services->suspendShortcuts(true);
    // Closing stops listening at once, without waiting for the dialog to be deleted. The
    // destructor calls stopListening again, and the m_listening check makes that second call do
    // nothing.
    connect(this, &ModalDialog::closed, this, &RecordShortcutDialog::stopListening);
}

RecordShortcutDialog::~RecordShortcutDialog()
{
    stopListening();
}

void RecordShortcutDialog::stopListening()
{
    if (!m_listening)
        return;
    m_listening = false;
    qApp->removeEventFilter(this);
    if (m_services)
        m_services->suspendShortcuts(false);
}

// Keys that only modify another key; pressed alone they are part of a combination still being
// built.
bool RecordShortcutDialog::isModifier(int key)
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Shift:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true;
    default:
        return false;
    }
}

// Escape is checked before the shortcut, so it cancels even with modifiers held, for example
// Ctrl+Esc. A full combination ends the dialog with it, a lone modifier is swallowed while the
// user builds the chord, and any other key shows the hint. Every press returns true, so none
// reaches the widgets behind the dialog.
bool RecordShortcutDialog::onKey(QKeyEvent *event)
{
    // Only presses are handled; releases and other events pass on.
    if (event->type() != QEvent::KeyPress)
        return false;
    const std::optional<Shortcut> shortcut = shortcutFromKeyEvent(*event);
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return true;
    }
    if (shortcut) {
        finish(*shortcut);
        return true;
    }
    if (isModifier(event->key()))
        return true;
    m_hintShown = true;
    m_text->setText(QStringLiteral("Hold Ctrl, Alt or the Windows key with it."));
    return true;
}

bool RecordShortcutDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Outside listening, or while the dialog is hidden, events go to ModalDialog's own filter as
    // usual.
    if (m_listening && isShown()) {
        // Keep application shortcuts from taking the combination first.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            // The same event reaches the filter again for each widget it
            // propagates to; only the first delivery counts.
            return onKey(static_cast<QKeyEvent *>(event));
        }
    }
    return ModalDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Page

SettingsScreen::SettingsScreen(DesktopSettingsStore &store, DesktopPlatformServices *services, Updater *updater,
                               QWidget *parent)
    : QWidget(parent), m_store(store), m_services(services)
{
    setObjectName(QStringLiteral("settingsScreen"));
    // Platform services exist only on the desktop. Their absence decides which sections get a note
    // and whether the tray and shortcut switches can be changed.
    const bool desktop = m_services != nullptr;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Only vertical scrolling; the column's capped width keeps rows from needing a horizontal bar.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("settingsPage"));
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 16, 16, 16);
    auto *column = new QWidget(page);
    column->setMaximumWidth(PageBody::maxWidth);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    centre->addWidget(column, 1);

    QLabel *intro = text(QStringLiteral("These settings are kept on this computer only."), 14, QFont::Normal,
                         colours::secondaryText, column);
    intro->setObjectName(QStringLiteral("settingsIntro"));
    v->addWidget(intro);

    // The updates card appears only when an updater was given.
    if (updater) {
        v->addWidget(section(QStringLiteral("Updates"), std::nullopt, {new UpdateSettingsSection(updater, column)},
                             QStringLiteral("updatesSection")));
    }

    // Each choice row reads the enabled state of its switch from the store on every refresh, so
    // the delay can be changed only while its switch is on.
    v->addWidget(
        section(QStringLiteral("Idle detection"), std::nullopt,
                {switchRow(
                     QStringLiteral("Ask about time away from the computer"),
                     QStringLiteral("While a timer runs, no keyboard or mouse input, a locked screen or sleep counts "
                                    "as idle."),
                     QStringLiteral("idleEnabled"), [](const DesktopSettings &s) { return s.idleEnabled; },
                     [this](bool on) { write({.idleEnabled = on}); }),
                 choiceRow(
                     QStringLiteral("Idle after"), QStringLiteral("idleMinutes"), shortOptions, durationOption,
                     [](const DesktopSettings &s) { return s.idleMinutes; },
                     [](const DesktopSettings &s) { return s.idleEnabled; },
                     [this](std::int64_t m) { write({.idleMinutes = m}); })},
                QStringLiteral("idleSection")));

    // Times are stored as minutes after midnight. An end picked as 00:00 is stored as 1440, which
    // timeOfMinutes shows as 00:00 again.
    v->addWidget(section(QStringLiteral("Working hours"), QStringLiteral("Used by the reminders below."),
                         {dayChips(),
                          timeRow(
                              QStringLiteral("From"), QStringLiteral("workStart"),
                              [](const DesktopSettings &s) { return s.workStart; },
                              [this](int minutes) { write({.workStart = minutes}); }),
                          timeRow(
                              QStringLiteral("To"), QStringLiteral("workEnd"),
                              [](const DesktopSettings &s) { return s.workEnd; },
                              // Midnight as an end is the end of the day.
                              [this](int minutes) { write({.workEnd = minutes == 0 ? 1440 : minutes}); })},
                         QStringLiteral("workingHoursSection")));

    // Daily target choices from 4 to 10 hours in half-hour steps: 13 options.
    std::vector<std::int64_t> targets;
    for (std::int64_t m = 240; m <= 600; m += 30)
        targets.push_back(m);
    // Without desktop services this card only gets a note; its switches are not wrapped in
    // ifDesktop, so they stay editable.
    v->addWidget(
        section(QStringLiteral("Reminders"),
                desktop ? std::nullopt
                        : std::optional(QStringLiteral("Notifications are not available on this system.")),
                {switchRow(
                     QStringLiteral("Remind me when no timer is running"),
                     QStringLiteral("In working hours, while you are at the computer. Once until a timer runs again."),
                     QStringLiteral("noTimerReminderEnabled"),
                     [](const DesktopSettings &s) { return s.noTimerReminderEnabled; },
                     [this](bool on) { write({.noTimerReminderEnabled = on}); }),
                 choiceRow(
                     QStringLiteral("After"), QStringLiteral("noTimerAfterMinutes"), shortOptions, durationOption,
                     [](const DesktopSettings &s) { return s.noTimerAfterMinutes; },
                     [](const DesktopSettings &s) { return s.noTimerReminderEnabled; },
                     [this](std::int64_t m) { write({.noTimerAfterMinutes = m}); }),
                 divider(),
                 switchRow(
                     QStringLiteral("Alert me when a timer has run a long time"),
                     QStringLiteral("In case it was left on."), QStringLiteral("longTimerEnabled"),
                     [](const DesktopSettings &s) { return s.longTimerEnabled; },
                     [this](bool on) { write({.longTimerEnabled = on}); }),
                 choiceRow(
                     QStringLiteral("After"), QStringLiteral("longTimerMinutes"),
                     {1, 2, 5, 15, 30, 60, 120, 240, 360, 480, 540, 600, 720, 840, 960}, longTimerOption,
                     [](const DesktopSettings &s) { return s.longTimerMinutes; },
                     [](const DesktopSettings &s) { return s.longTimerEnabled; },
                     [this](std::int64_t m) { write({.longTimerMinutes = m}); }),
                 divider(),
                 switchRow(
                     QStringLiteral("Daily target"),
                     QStringLiteral("At the end of working hours, a reminder if the day is short of it."),
                     QStringLiteral("dailyTargetEnabled"),
                     [](const DesktopSettings &s) { return s.dailyTargetEnabled; },
                     [this](bool on) { write({.dailyTargetEnabled = on}); }),
                 choiceRow(
                     QStringLiteral("Target"), QStringLiteral("dailyTargetMinutes"), targets, durationOption,
                     [](const DesktopSettings &s) { return s.dailyTargetMinutes; },
                     [](const DesktopSettings &s) { return s.dailyTargetEnabled; },
                     [this](std::int64_t m) { write({.dailyTargetMinutes = m}); })},
                QStringLiteral("remindersSection")));

    // Without platform services this gives an empty function. switchRow takes an empty function as
    // disabled: greyed title, disabled switch and no click handler.
    const auto ifDesktop = [desktop](std::function<void(bool)> change) -> std::function<void(bool)> {
        return desktop ? std::move(change) : std::function<void(bool)>();
    };
    v->addWidget(section(QStringLiteral("Tray"), desktop ? std::nullopt : std::optional(notAvailable),
                         {switchRow(
                              QStringLiteral("Keep running in the tray when the window is closed"),
                              QStringLiteral("Quit from the tray menu."), QStringLiteral("keepRunningInTray"),
                              [](const DesktopSettings &s) { return s.keepRunningInTray; },
                              ifDesktop([this](bool on) { write({.keepRunningInTray = on}); })),
                          switchRow(
                              QStringLiteral("Open when Windows starts"), std::nullopt, QStringLiteral("startAtLogin"),
                              [](const DesktopSettings &s) { return s.startAtLogin; },
                              ifDesktop([this](bool on) { write({.startAtLogin = on}); }))},
                         QStringLiteral("traySection")));

    v->addWidget(section(QStringLiteral("Keyboard shortcut"), desktop ? std::nullopt : std::optional(notAvailable),
                         {switchRow(
                              QStringLiteral("Start or stop the timer from anywhere"),
                              QStringLiteral("Stops the running timer, or resumes your most recent entry."),
                              QStringLiteral("hotkeyEnabled"), [](const DesktopSettings &s) { return s.hotkeyEnabled; },
                              ifDesktop([this](bool on) { write({.hotkeyEnabled = on}); })),
                          shortcutRow()},
                         QStringLiteral("shortcutSection")));
    v->addStretch(1);
    scroll->setWidget(page);

    // The first refresh runs once here, after every row has registered its refresher, so the
    // widgets show the stored values from the start.
    connect(&m_store, &DesktopSettingsStore::changed, this, &SettingsScreen::refresh);
    refresh();
}

// All rows are updated from one snapshot of the settings, in the order the rows were built.
void SettingsScreen::refresh()
{
    const DesktopSettings &settings = m_store.settings();
    for (const auto &refresher : m_refreshers)
        refresher(settings);
}

// changes names only the fields being set, as in {.idleEnabled = on}. The store's update runs as a
// spawned task, and the widgets change only when refresh runs, not here.
void SettingsScreen::write(const DesktopSettings::Changes &changes)
{
    spawn(m_store.update(m_store.settings().copyWith(changes)));
}

// The heading is upper-cased and spaced out. The note, when present, is named after the card plus
// "Note". The rows are re-parented into the card's content before the card wraps it.
QWidget *SettingsScreen::section(const QString &title, const std::optional<QString> &note,
                                 const std::vector<QWidget *> &rows, const QString &name)
{
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(10);
    QLabel *heading = plainLabel(title.toUpper(), appFont(12, QFont::DemiBold), colours::secondaryText, content);
    QFont f = heading->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    heading->setFont(f);
    v->addWidget(heading);
    if (note) {
        QLabel *n = text(*note, 12.5, QFont::Normal, colours::secondaryText, content);
        n->setObjectName(name + QStringLiteral("Note"));
        v->addWidget(n);
    }
    for (QWidget *row : rows) {
        row->setParent(content);
        v->addWidget(row);
    }
    auto *card = new SurfaceCard(content, 0, Qt::white, 1);
    card->setObjectName(name);
    return card;
}

// An empty onChange makes the row read-only: its title turns to the hint colour and the switch is
// disabled.
QWidget *SettingsScreen::switchRow(const QString &title, const std::optional<QString> &subtitle, const QString &name,
                                   std::function<bool(const DesktopSettings &)> value,
                                   std::function<void(bool)> onChange)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *titleLabel = text(title, 14, QFont::Normal, colours::ink, row);
    texts->addWidget(titleLabel);
    if (subtitle)
        texts->addWidget(text(*subtitle, 12.5, QFont::Normal, colours::secondaryText, row));
    line->addLayout(texts, 1);
    auto *toggle = new SettingsSwitch(row);
    toggle->setObjectName(name);
    toggle->setAccessibleName(title);
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    const bool enabled = bool(onChange);
    toggle->setEnabled(enabled);
    if (!enabled)
        setTextColour(titleLabel, colours::hint);
    if (enabled)
        connect(toggle, &QAbstractButton::clicked, this, [onChange](bool on) { onChange(on); });
    m_refreshers.push_back([toggle, value](const DesktopSettings &s) {
        // The blocker keeps this programmatic change from emitting the switch's signals.
        const QSignalBlocker block(toggle);
        toggle->setChecked(value(s));
    });
    return row;
}

QWidget *SettingsScreen::choiceRow(const QString &label, const QString &name, std::vector<std::int64_t> options,
                                   std::function<QString(std::int64_t)> labelOf,
                                   std::function<std::int64_t(const DesktopSettings &)> value,
                                   std::function<bool(const DesktopSettings &)> enabled,
                                   std::function<void(std::int64_t)> onChange)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    QLabel *caption = text(label, 14, QFont::Normal, colours::ink, row);
    line->addWidget(caption, 1);
    auto *combo = new ChoiceBox(row);
    combo->setObjectName(name);
    combo->setAccessibleName(label);
    combo->setMinimumWidth(110);
    combo->setStyleSheet(
        QStringLiteral("QComboBox { padding: 5px 10px; }"
                       "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
                       " width: 24px; border: none; }"
                       "QComboBox::down-arrow { image: none; }"));
    line->addWidget(combo);
    // activated fires only on a user choice, not when a refresh sets the index. Items without data
    // are ignored.
    connect(combo, &QComboBox::activated, this, [combo, onChange](int index) {
        const QVariant data = combo->itemData(index);
        if (data.isValid())
            onChange(data.toLongLong());
    });
    m_refreshers.push_back([combo, caption, options, labelOf, value, enabled](const DesktopSettings &s) {
        const std::int64_t current = value(s);
        std::vector<std::int64_t> shown = options;
        // A stored value outside the list, for example 7 minutes for idle, is appended at the end
        // so the box can still show it instead of going blank.
        if (std::find(shown.begin(), shown.end(), current) == shown.end())
            shown.push_back(current);
        const QSignalBlocker block(combo);
        // The items are compared by their data and rebuilt only when the list differs, so most
        // refreshes only move the selection.
        bool same = combo->count() == int(shown.size());
        for (int i = 0; same && i < combo->count(); ++i)
            same = combo->itemData(i).toLongLong() == shown[std::size_t(i)];
        if (!same) {
            combo->clear();
            for (std::int64_t option : shown)
                combo->addItem(labelOf(option), QVariant::fromValue(option));
        }
        // The current item is found by its data, not by its position, because the list may have
        // grown by one.
        combo->setCurrentIndex(combo->findData(QVariant::fromValue(current)));
        const bool on = enabled(s);
        combo->setEnabled(on);
        setTextColour(caption, on ? colours::ink : colours::hint);
    });
    return row;
}

QWidget *SettingsScreen::timeRow(const QString &label, const QString &name,
                                 std::function<std::int64_t(const DesktopSettings &)> value,
                                 std::function<void(int minutes)> onChange)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(text(label, 14, QFont::Normal, colours::ink, row), 1);
    auto *button = new QPushButton(row);
    button->setObjectName(name);
    button->setAccessibleName(label);
    setButtonLook(button, ButtonLook::text);
    line->addWidget(button);
    // The stored time and onChange are taken at the click. The coroutine holds QPointers because
    // the screen or the button may be deleted while the picker is open.
    connect(button, &QPushButton::clicked, this, [this, button, value, onChange] {
        spawn([](QPointer<SettingsScreen> self, QPointer<QPushButton> button, QTime at,
                 std::function<void(int)> onChange) -> QCoro::Task<> {
            auto picking = showAppTimePicker(button, at);
            const std::optional<QTime> picked = co_await std::move(picking);
            // onChange runs only while the screen still exists and a time was picked; an empty
            // result means no time was chosen. 17:30 becomes 1050 minutes.
            if (self && picked)
                onChange(picked->hour() * 60 + picked->minute());
        }(QPointer<SettingsScreen>(this), button, timeOfMinutes(value(m_store.settings())), onChange));
    });
    m_refreshers.push_back([button, value](const DesktopSettings &s) {
        const QTime t = timeOfMinutes(value(s));
        button->setText(formatClockTime(t.hour(), t.minute()));
    });
    return row;
}

QWidget *SettingsScreen::dayChips()
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("workDays"));
    auto *flow = new FlowLayout(row, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    // Day numbers run from 1 for Monday to 7 for Sunday, the order of the names below.
    static const char *const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (int day = 1; day <= 7; ++day) {
        auto *chip = new QPushButton(QString::fromLatin1(names[day - 1]), row);
        chip->setObjectName(QStringLiteral("workDay%1").arg(day));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(
            themedSheet(QStringLiteral("QPushButton { background: @page; color: @secondaryText; border: 1px solid "
                                       "@border; border-radius: 8px;"
                                       " padding: 5px 12px; font-size: 13px; }"
                                       "QPushButton:checked { background: @lightAccent; color: @ink; border-color: "
                                       "#FDBA74; font-weight: 600; }")) +
            focusRingRule(QStringLiteral("QPushButton")));
        makeKeyboardButton(chip);
        flow->addWidget(chip);
        // Each click starts from the stored set of days rather than from the chips, and adds or
        // removes its own day before writing the whole set.
        connect(chip, &QPushButton::clicked, this, [this, day](bool on) {
            std::set<int> days = m_store.settings().workDays;
            if (on)
                days.insert(day);
            else
                days.erase(day);
            write({.workDays = days});
        });
        // Each chip's checked state follows the stored days on every refresh, with its signals
        // blocked.
        m_refreshers.push_back([chip, day](const DesktopSettings &s) {
            const QSignalBlocker block(chip);
            chip->setChecked(s.workDays.count(day) > 0);
        });
    }
    return row;
}

QWidget *SettingsScreen::shortcutRow()
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 0);
    line->setSpacing(10);
    const QFont capsFont = appFont(13, QFont::DemiBold);
    QLabel *caps = plainLabel(QString(), capsFont, colours::ink, row);
    caps->setObjectName(QStringLiteral("shortcutKeyCaps"));
    caps->setStyleSheet(themedSheet(QStringLiteral("QLabel { background: @pale; border: 1px solid @outline; "
                                                   "border-radius: 6px; padding: 4px 10px; }")));
    line->addWidget(caps);
    line->addStretch(1);
    auto *reset = new QPushButton(QStringLiteral("Use default"), row);
    reset->setObjectName(QStringLiteral("shortcutUseDefault"));
    setButtonLook(reset, ButtonLook::text);
    connect(reset, &QPushButton::clicked, this, [this] { spawn(m_store.resetHotkey()); });
    line->addWidget(reset);
    auto *change = new QPushButton(QStringLiteral("Change"), row);
    change->setObjectName(QStringLiteral("shortcutChange"));
    setButtonLook(change, ButtonLook::outlined);
    connect(change, &QPushButton::clicked, this, [this] { spawn(changeShortcut()); });
    line->addWidget(change);
    const bool desktop = m_services != nullptr;
    // The key caps show the label of the hotkey in use. "Use default" shows only while a custom
    // hotkey is stored, and "Change" works only on the desktop with the hotkey switch on.
    m_refreshers.push_back([caps, reset, change, desktop](const DesktopSettings &s) {
        caps->setText(s.hotkeyFor().label());
        reset->setVisible(s.hotkey.has_value());
        change->setEnabled(desktop && s.hotkeyEnabled);
    });
    return row;
}

QCoro::Task<> SettingsScreen::changeShortcut()
{
    // The screen may be deleted while the dialog is open, so the pointer is checked after the
    // wait. An empty result means recording was cancelled.
    QPointer<SettingsScreen> self(this);
    auto recording = showModalFor<Shortcut>(this, new RecordShortcutDialog(m_services));
    const std::optional<Shortcut> shortcut = co_await std::move(recording);
    if (!self || !shortcut)
        co_return;
    write({.hotkey = *shortcut});
}

QWidget *createSettingsScreen(const HomeContext &context, QWidget *parent)
{
    // The store comes with the app window; without one there is no screen.
    if (DesktopSettingsStore *store = context.app.settingsStore)
        return new SettingsScreen(*store, desktopServices(), maybeUpdater(&context.home), parent);
    // Without a settings store the caller gets no screen and must cope with null.
    return nullptr;
}

} // namespace corvane
