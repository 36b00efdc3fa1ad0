/*
 * Builds two modal calendar dialogs that are awaited as coroutines: a single-day picker and a
 * start-to-end range picker. Both are built from one ink DateHeader that shows the current choice,
 * one PickerCalendar made by makeCalendar and one footer of Cancel plus OK or Save. The single
 * picker finishes with the selected day on OK or when a day is activated. The range picker keeps a
 * start and an end, which tap() updates on each click and paintRange() reflects in the calendar
 * shading, the header and the Save button's enabled state. Cancel dismisses either dialog, so its
 * awaited optional comes back empty.
 */
#include "widgets/date_pickers.h"

#include "theme/theme.h"
#include "widgets/button_look.h"
#include "widgets/dialog_buttons.h"
#include "widgets/icons.h"
#include "widgets/modal_host.h"
#include "widgets/popup_menu.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

QString headerDate(QDate d)
{
    // English names in the app's short style ("Tue, 5 Sep").
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(d, QStringLiteral("ddd, d MMM"));
}

// The ink band at the top of a date dialog.
class DateHeader : public QWidget {
public:
    // The caption is fixed; only m_value changes, through setValue.
    DateHeader(const QString &caption, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("dateHeader"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 14, 20, 14);
        layout->setSpacing(4);
        auto *top = new QLabel(caption, this);
        top->setFont(appFont(12.5, QFont::Medium));
        top->setStyleSheet(themedSheet(QStringLiteral("color: @outline;")));
        m_value = new QLabel(this);
        m_value->setObjectName(QStringLiteral("dateHeaderValue"));
        m_value->setFont(appFont(22, QFont::DemiBold));
        m_value->setStyleSheet(themedSheet(QStringLiteral("color: @onFill;")));
        // Plain text, so a date string is never read as rich text.
        m_value->setTextFormat(Qt::PlainText);
        layout->addWidget(top);
        layout->addWidget(m_value);
    }
    void setValue(const QString &text) { m_value->setText(text); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour(colours::ink));
        // Rounded at the top to sit in the dialog's corners.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, 0);
        // The rounded rectangle gives all four corners an 11 radius. The plain rectangle over the
        // lower half then squares off the bottom two, so only the top corners stay round. For a
        // height of 80, r is 79 tall and the plain fill starts 39.5 below its top.
        painter.drawRoundedRect(r, 11, 11);
        painter.drawRect(r.adjusted(0, r.height() / 2, 0, 0));
    }

private:
    QLabel *m_value;
};

// Digits typed on a calendar show the date being typed until a delay ends
// the edit; QCalendarWidget frees the parser behind it only then, so a
// calendar deleted sooner leaked it. Going, it ends the edit as Esc does.
class PickerCalendar : public QCalendarWidget {
public:
    using QCalendarWidget::QCalendarWidget;

    ~PickerCalendar() override
    {
        // The escape is sent as though it came from the calendar's item view. Without a view
        // nothing is sent.
        auto *view = findChild<QAbstractItemView *>();
        for (QObject *child : children()) {
            // The navigator is matched by class name because the loop only has QObject pointers to
            // the children.
            if (view && qstrcmp(child->metaObject()->className(), "QCalendarTextNavigator") == 0) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                child->eventFilter(view, &escape);
            }
        }
    }
};

QCalendarWidget *makeCalendar(QDate first, QDate last, QWidget *parent)
{
    auto *calendar = new PickerCalendar(parent);
    calendar->setObjectName(QStringLiteral("calendar"));
    // Day and month names follow the UK locale, with weeks starting on Monday to match it.
    calendar->setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    // Days outside first to last cannot be selected or navigated to.
    calendar->setDateRange(first, last);
    QTextCharFormat weekend;
    // Weekends get the same ink colour as weekdays, in place of the calendar's default weekend
    // colour.
    weekend.setForeground(colour(colours::ink));
    calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    calendar->setMinimumHeight(260);
    const QColor arrows = colour(colours::secondaryText);
    // Each built-in navigation button is looked up by its object name and restyled only if it is
    // found.
    if (auto *prev = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_prevmonth"))) {
        prev->setIcon(makeIcon(Icon::chevronLeft, arrows));
        prev->setAccessibleName(QStringLiteral("Previous month"));
    }
    if (auto *next = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_nextmonth"))) {
        next->setIcon(makeIcon(Icon::chevronRight, arrows));
        next->setAccessibleName(QStringLiteral("Next month"));
    }
    // The month button would run its menu with exec(), a nested event loop in
    // which awaited work resumes under the click; it pops the menu up instead.
    if (auto *month = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"))) {
        if (QMenu *menu = month->menu()) {
            // Removing the menu stops the button from running it itself. The click handler then
            // shows the same menu through popupMenu, anchored at the button.
            month->setMenu(nullptr);
            QObject::connect(month, &QToolButton::clicked, menu, [month, menu] { popupMenu(menu, month); });
        }
    }
    return calendar;
}

// Adds Cancel, which dismisses the dialog, and an OK-style button with no click handler. That
// button is handed back through ok so the dialog can connect it. The caller must add the returned
// layout to its own layout.
QHBoxLayout *footer(ModalDialog *dialog, const QString &okText, QPushButton **ok)
{
    DialogButtons row(dialog);
    row.layout()->setContentsMargins(16, 0, 16, 12);
    row.add(QStringLiteral("Cancel"), QStringLiteral("dateCancel"), ButtonLook::text, [dialog] { dialog->dismiss(); });
    *ok = row.add(okText, QStringLiteral("dateOk"), ButtonLook::text);
    return row.layout();
}

class DatePickerDialog : public ModalDialogFor<QDate> {
public:
    DatePickerDialog(QDate initial, QDate first, QDate last)
    {
        setObjectName(QStringLiteral("datePicker"));
        setAccessibleName(QStringLiteral("Select date"));
        setPreferredWidth(340);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto *header = new DateHeader(QStringLiteral("Select date"), this);
        m_calendar = makeCalendar(first, last, this);
        // An invalid initial date falls back to today, and the result is clamped into first to
        // last. std::clamp needs first to be no later than last.
        const QDate start = std::clamp(initial.isValid() ? initial : QDate::currentDate(), first, last);
        m_calendar->setSelectedDate(start);
        header->setValue(headerDate(start));
        connect(m_calendar, &QCalendarWidget::selectionChanged, this,
                [this, header] { header->setValue(headerDate(m_calendar->selectedDate())); });
        auto *body = new QVBoxLayout;
        body->setContentsMargins(12, 0, 12, 0);
        body->addWidget(m_calendar);
        layout->addWidget(header);
        layout->addLayout(body);
        QPushButton *ok = nullptr;
        layout->addLayout(footer(this, QStringLiteral("OK"), &ok));
        // OK finishes with whatever day is selected at the moment.
        connect(ok, &QPushButton::clicked, this, [this] { finish(m_calendar->selectedDate()); });
        // Activating a day, by double-click or Enter, finishes at once without OK.
        connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate d) { finish(d); });
        setInitialFocus(m_calendar);
    }

private:
    QCalendarWidget *m_calendar;
};

class RangePickerDialog : public ModalDialogFor<DateRange> {
public:
    RangePickerDialog(QDate first, QDate last, std::optional<DateRange> initial)
    {
        setObjectName(QStringLiteral("dateRangePicker"));
        setAccessibleName(QStringLiteral("Select range"));
        setPreferredWidth(340);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        m_header = new DateHeader(QStringLiteral("Select range"), this);
        m_calendar = makeCalendar(first, last, this);
        // The initial range is used only if both ends are valid. The start is clamped into first
        // to last and the end into start to last, so the end is never before the start.
        if (initial && initial->start.isValid() && initial->end.isValid()) {
            m_start = std::clamp(initial->start, first, last);
            m_end = std::clamp(initial->end, m_start, last);
            m_calendar->setSelectedDate(m_start);
        }
        // Clicks build the range through tap. The calendar's own selection only moves the
        // highlight.
        connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate d) { tap(d); });
        auto *body = new QVBoxLayout;
        body->setContentsMargins(12, 0, 12, 0);
        body->addWidget(m_calendar);
        layout->addWidget(m_header);
        layout->addLayout(body);
        // footer sets m_ok here. paintRange uses m_ok, so it can only run after this line.
        layout->addLayout(footer(this, QStringLiteral("Save"), &m_ok));
        connect(m_ok, &QPushButton::clicked, this, [this] {
            // This check repeats the Save button's enabled state, so a half-built range is never
            // returned.
            if (m_start.isValid() && m_end.isValid())
                finish(DateRange{m_start, m_end});
        });
        setInitialFocus(m_calendar);
        paintRange();
    }

    // A tap picks the start, then the end; a tap before the start begins again.
    void tap(QDate day)
    {
        // Three cases start a new range: there is no start yet, a range is already complete, or
        // the day falls before the start. Otherwise the day becomes the end, and it may equal the
        // start to give a one-day range. For example, with the start on the 10th, tapping the 12th
        // sets the end; tapping the 8th instead makes the 8th the new start and clears the end.
        if (!m_start.isValid() || m_end.isValid() || day < m_start) {
            m_start = day;
            m_end = QDate();
        } else {
            m_end = day;
        }
        paintRange();
    }

private:
    void paintRange()
    {
        // A null date clears every per-day format, which removes the shading of the previous range
        // before the new one is painted.
        m_calendar->setDateTextFormat(QDate(), QTextCharFormat());
        QTextCharFormat inside;
        inside.setBackground(colour(colours::lightAccent));
        // Shading runs day by day from start to end inclusive, and only once both ends are set.
        if (m_start.isValid() && m_end.isValid())
            for (QDate d = m_start; d <= m_end; d = d.addDays(1))
                m_calendar->setDateTextFormat(d, inside);
        const QString start = m_start.isValid() ? headerDate(m_start) : QStringLiteral("Start date");
        const QString end = m_end.isValid() ? headerDate(m_end) : QStringLiteral("End date");
        // The header shows each end or its placeholder, joined by an en dash.
        m_header->setValue(start + QStringLiteral(" \u2013 ") + end);
        // Save is enabled only for a complete range.
        m_ok->setEnabled(m_start.isValid() && m_end.isValid());
    }

    DateHeader *m_header;
    QCalendarWidget *m_calendar;
    QPushButton *m_ok = nullptr;
    QDate m_start;
    QDate m_end;
};

} // namespace

QCoro::Task<std::optional<QDate>> showAppDatePicker(QWidget *context, QDate initial, QDate first, QDate last)
{
    // The dialog is created here and handed to showModalFor. The awaited result is empty if the
    // dialog is dismissed.
    co_return co_await showModalFor<QDate>(context, new DatePickerDialog(initial, first, last));
}

QCoro::Task<std::optional<DateRange>> showDateRangePicker(QWidget *context, QDate first, QDate last,
                                                          std::optional<DateRange> initial)
{
    // Same as showAppDatePicker, with a DateRange as the result.
    co_return co_await showModalFor<DateRange>(context, new RangePickerDialog(first, last, initial));
}

} // namespace corvane
