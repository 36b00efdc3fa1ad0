/*
 * Lets the user pick a clock time in a modal dialog. showAppTimePicker builds TimePickerDialog in
 * 24-hour or 12-hour form, chosen by use24HourFormat, and awaits showModalFor for the outcome. The
 * dialog holds two ClockSpinBox fields and, in 12-hour form, an AM and a PM button. chosen() folds
 * these back into a 24-hour QTime for both OK and Enter, while Cancel calls dismiss. The period
 * buttons are null in 24-hour form, and chosen() and paintPeriod use that to tell the two forms
 * apart.
 */
#include "widgets/time_picker.h"

#include "theme/theme.h"
#include "utils/user_time.h"
#include "widgets/button_look.h"
#include "widgets/dialog_buttons.h"
#include "widgets/modal_host.h"
#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace corvane {

namespace {

// A clock field: two digits (09, 05) unless it is a 12-hour hour. Its text
// is selected whenever it takes the keys, so typed digits replace it.
class ClockSpinBox : public QSpinBox {
public:
    ClockSpinBox(bool twoDigits, QWidget *parent) : QSpinBox(parent), m_twoDigits(twoDigits) {}

protected:
    QString textFromValue(int value) const override
    {
        // With two digits a single digit is padded with a zero, so 5 becomes 05; otherwise 5 stays
        // 5.
        return m_twoDigits ? QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')) : QString::number(value);
    }

    void focusInEvent(QFocusEvent *event) override
    {
        QSpinBox::focusInEvent(event);
        selectAll();
    }

private:
    bool m_twoDigits;
};

class TimePickerDialog : public ModalDialogFor<QTime> {
public:
    TimePickerDialog(QTime initial, bool twentyFourHour)
    {
        setObjectName(QStringLiteral("timePicker"));
        setAccessibleName(QStringLiteral("Select time"));
        setPreferredWidth(320);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 16);
        layout->setSpacing(14);
        layout->addWidget(
            plainLabel(QStringLiteral("Select time"), appFont(13, QFont::Medium), colours::secondaryText, this));

        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        m_hour = new ClockSpinBox(twentyFourHour, this);
        m_hour->setObjectName(QStringLiteral("hourField"));
        m_hour->setAccessibleName(QStringLiteral("Hour"));
        m_minute = new ClockSpinBox(true, this);
        m_minute->setObjectName(QStringLiteral("minuteField"));
        m_minute->setAccessibleName(QStringLiteral("Minute"));
        for (QSpinBox *box : {m_hour, m_minute}) {
            box->setFont(appFont(28, QFont::Medium));
            box->setAlignment(Qt::AlignCenter);
            // Wrapping lets the minute step from 59 to 0 and a 12-hour hour step from 12 to 1.
            box->setWrapping(true);
            box->setButtonSymbols(QAbstractSpinBox::NoButtons);
            box->setMinimumWidth(84);
            box->setMinimumHeight(60);
        }
        m_minute->setRange(0, 59);
        m_minute->setValue(initial.minute());
        if (twentyFourHour) {
            m_hour->setRange(0, 23);
            m_hour->setValue(initial.hour());
        } else {
            m_hour->setRange(1, 12);
            // Hour 0 shows as 12, 13 shows as 1 and 12 stays 12; the AM or PM button carries the
            // rest.
            const int h12 = initial.hour() % 12;
            m_hour->setValue(h12 == 0 ? 12 : h12);
        }
        row->addStretch();
        row->addWidget(m_hour);
        row->addWidget(plainLabel(QStringLiteral(":"), appFont(28, QFont::Medium), colours::ink, this));
        row->addWidget(m_minute);
        if (!twentyFourHour) {
            auto *period = new QVBoxLayout;
            period->setSpacing(4);
            m_am = new QPushButton(QStringLiteral("AM"), this);
            m_am->setObjectName(QStringLiteral("periodAm"));
            m_pm = new QPushButton(QStringLiteral("PM"), this);
            m_pm->setObjectName(QStringLiteral("periodPm"));
            for (QPushButton *b : {m_am, m_pm}) {
                b->setCheckable(true);
                // Both buttons have this dialog as their parent, so checking one unchecks the
                // other.
                b->setAutoExclusive(true);
                // A switch toggles both buttons, so paintPeriod runs twice; each run restyles both
                // buttons.
                QObject::connect(b, &QPushButton::toggled, this, [this] { paintPeriod(); });
                period->addWidget(b);
            }
            (initial.hour() < 12 ? m_am : m_pm)->setChecked(true);
            row->addLayout(period);
        }
        row->addStretch();
        layout->addLayout(row);

        DialogButtons buttons(this);
        buttons.add(QStringLiteral("Cancel"), QStringLiteral("timeCancel"), ButtonLook::text, [this] { dismiss(); });
        buttons.add(QStringLiteral("OK"), QStringLiteral("timeOk"), ButtonLook::text, [this] { finish(chosen()); });
        layout->addLayout(buttons.layout());
        setInitialFocus(m_hour);
        // Styles the period buttons from their check state here as well; in 24-hour form there are
        // none, and it does nothing.
        paintPeriod();
    }

    QTime chosen() const
    {
        int hour = m_hour->value();
        // m_am exists only in 12-hour form.
        if (m_am) {
            // Back to 24-hour time: 12 AM gives 0, 12 PM gives 12, and 3 PM gives 15.
            hour %= 12;
            if (m_pm->isChecked())
                hour += 12;
        }
        return QTime(hour, m_minute->value());
    }

protected:
    // Enter in a field confirms, as OK does.
    void keyPressEvent(QKeyEvent *event) override
    {
        // Both Return and the keypad's Enter count; accepting the event keeps it from going on.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            finish(chosen());
            return;
        }
        // Every other key gets ModalDialog's own handling.
        ModalDialog::keyPressEvent(event);
    }

private:
    void paintPeriod()
    {
        for (QPushButton *b : {m_am, m_pm}) {
            // Skips the null buttons of the 24-hour form.
            if (!b)
                continue;
            setButtonLook(b, b->isChecked() ? ButtonLook::filled : ButtonLook::outlined);
        }
    }

    QSpinBox *m_hour;
    QSpinBox *m_minute;
    QPushButton *m_am = nullptr;
    QPushButton *m_pm = nullptr;
};

} // namespace

QCoro::Task<std::optional<QTime>> showAppTimePicker(QWidget *context, QTime initial)
{
    // The awaited result is returned unchanged.
    co_return co_await showModalFor<QTime>(context, new TimePickerDialog(initial, use24HourFormat()));
}

} // namespace corvane
