#include "screens/tracker/time_entries_list.h"

#include "screens/entry/entry_pickers.h"
#include "screens/entry/overlap_prompt.h"
#include "screens/showing_refusal.h"
#include "state/app_messages.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "utils/user_time.h"
#include "widgets/button_look.h"
#include "widgets/confirm_dialog.h"
#include "widgets/date_pickers.h"
#include "widgets/empty_state.h"
#include "widgets/entry_meta.h"
#include "widgets/entry_title.h"
#include "widgets/focus_ring.h"
#include "widgets/icon_button.h"
#include "widgets/icons.h"
#include "widgets/menu_entry.h"
#include "widgets/picker_field.h"
#include "widgets/pickers.h"
#include "widgets/plain_label.h"
#include "widgets/popup_menu.h"
#include "widgets/project_label.h"
#include "widgets/row_menu.h"
#include "widgets/spinner.h"
#include "widgets/square_icon_button.h"
#include "widgets/surface_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace corvane {

namespace {

// Rows built per batch of the list; whole days are never split.
constexpr int kRowsPerBatch = 40;

// A row's icon button, in the accent under the pointer on a soft round ground.
QToolButton *rowIconButton(Icon icon, const QString &tooltip, QWidget *parent)
{
    QIcon shown = makeIcon(icon, colour(colours::secondaryText));
    shown.addPixmap(makeIcon(icon, colour(colours::accent)).pixmap(20, 20), QIcon::Active);
    QToolButton *button = iconButton(shown, tooltip, parent);
    button->setStyleSheet(
        themedSheet(QStringLiteral("QToolButton { border: none; border-radius: 16px; background: transparent; }"
                                   "QToolButton:hover, QToolButton:focus { background: @lightAccent; }"
                                   "QToolButton:pressed { background: rgba(194, 65, 12, 41); }")) +
        focusRingRule(QStringLiteral("QToolButton")));
    return button;
}

// A row that opens its entry on a tap outside its buttons.
// Room between a row's edge, where its focus ring runs, and its text.
constexpr int kRowInset = 6;

class EntryRowFrame : public QFrame {
public:
    EntryRowFrame(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

// ---------------------------------------------------------------------------
// List

TimeEntriesList::TimeEntriesList(WorkspaceScope &scope, Clock clock, Action onEdit, Action onContinue, QWidget *parent)
    : QWidget(parent), m_scope(&scope), m_clock(std::move(clock)), m_onEdit(std::move(onEdit)),
      m_onContinue(std::move(onContinue))
{
    setObjectName(QStringLiteral("timeEntriesList"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
    connect(&scope, &WorkspaceScope::changed, this, &TimeEntriesList::scopeChanged);
    rebuild();
}

TimeEntriesList::Shown TimeEntriesList::shownNow() const
{
    if (!m_scope)
        return {};
    const std::optional<TimeEntry> &running = m_scope->runningTimer();
    return Shown{m_scope->timeEntries(), running ? std::optional(running->id) : std::nullopt,
                 m_scope->resumedFromEntryId(), userNowBy(m_clock).date()};
}

void TimeEntriesList::scopeChanged()
{
    // The scope also changes for the sync status and its other lists.
    if (m_shown && *m_shown == shownNow())
        return;
    rebuild();
}

void TimeEntriesList::rebuild()
{
    m_shown = shownNow();
    // The new rows are built out of view and shown whole.
    if (m_content)
        retire(m_content);
    m_content = new QWidget;
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(12);
    build();
    m_layout->addWidget(m_content);
    m_content->show();
}

void TimeEntriesList::build()
{
    m_groups.clear();
    m_nextGroup = 0;
    m_shownRows = 0;
    if (!m_scope)
        return;
    // The groups point into this list, which the list holds until its next rebuild.
    const SharedList<TimeEntry> entries = m_shown ? m_shown->entries : nullptr;
    if (!entries || entries->empty()) {
        // None shown is not none kept when this computer's copy can't be read.
        const QString &unreadable = m_scope->entriesUnreadable();
        auto *empty =
            unreadable.isEmpty()
                ? new EmptyState(Icon::history, QStringLiteral("No time entries yet"),
                                 QStringLiteral("Start the timer or switch to manual mode to add your first entry."),
                                 m_content)
                : new EmptyState(Icon::warning, QStringLiteral("Can't read your time entries"), unreadable, m_content);
        empty->setObjectName(unreadable.isEmpty() ? QStringLiteral("entriesEmpty")
                                                  : QStringLiteral("entriesUnreadable"));
        m_contentLayout->addWidget(empty);
        return;
    }
    auto *header = new QHBoxLayout;
    header->setContentsMargins(4, 4, 4, 0);
    QLabel *title =
        plainLabel(QStringLiteral("THIS WEEK"), appFont(12, QFont::DemiBold), colours::secondaryText, m_content);
    QLabel *total = plainLabel(formatDurationHm(thisWeekSeconds(*entries, userNowBy(m_clock))),
                               appFont(14, QFont::DemiBold), colours::ink, m_content);
    total->setObjectName(QStringLiteral("weekTotal"));
    header->addWidget(title);
    header->addStretch();
    header->addWidget(total);
    m_contentLayout->addLayout(header);
    m_groups = groupByDay(*entries);
    showMore();
}

bool TimeEntriesList::showMore()
{
    int built = 0;
    while (m_nextGroup < m_groups.size() && built < kRowsPerBatch) {
        const DayGroup &group = m_groups[m_nextGroup++];
        QWidget *card = dayCard(group);
        m_contentLayout->addWidget(card);
        card->show();
        built += int(group.entries.size());
    }
    m_shownRows += built;
    return m_nextGroup < m_groups.size();
}

QWidget *TimeEntriesList::dayCard(const DayGroup &group)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    {
        auto *header = new QHBoxLayout;
        // Aligned with the rows, which leave room for their focus ring.
        header->setContentsMargins(kRowInset, 0, kRowInset, 8);
        QLabel *day =
            plainLabel(formatDayHeaderCaps(group.day), appFont(12, QFont::DemiBold), colours::secondaryText, content);
        day->setObjectName(QStringLiteral("dayHeader"));
        QLabel *total = plainLabel(formatDurationHm(group.totalSeconds()), appFont(12, QFont::DemiBold),
                                   colours::secondaryText, content);
        total->setObjectName(QStringLiteral("dayTotal"));
        header->addWidget(day);
        header->addStretch();
        header->addWidget(total);
        layout->addLayout(header);
    }
    for (std::size_t i = 0; i < group.entries.size(); ++i) {
        if (i > 0) {
            auto *divider = new QFrame(content);
            divider->setFixedHeight(1);
            divider->setStyleSheet(themedSheet(QStringLiteral("background: @border;")));
            layout->addWidget(divider);
        }
        layout->addWidget(entryRow(*group.entries[i], content));
    }
    auto *card = new SurfaceCard(content, 14, Qt::white, 1, m_content);
    card->setObjectName(QStringLiteral("dayCard"));
    return card;
}

QWidget *TimeEntriesList::entryRow(const TimeEntry &entry, QWidget *parent)
{
    QPointer<TimeEntriesList> self(this);
    auto edit = [self, entry] {
        if (self && self->m_onEdit)
            self->m_onEdit(entry);
    };
    auto resume = [self, entry] {
        if (self && self->m_onContinue)
            self->m_onContinue(entry);
    };
    auto *row = new EntryRowFrame(edit, parent);
    row->setObjectName(QStringLiteral("entryRow"));
    makeKeyboardRow(row, edit);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(kRowInset, 8, kRowInset, 8);
    layout->setSpacing(10);

    auto *left = new QVBoxLayout;
    left->setSpacing(4);
    std::optional<QString> taskName;
    if (entry.task)
        taskName = entry.task->name;
    auto *title = new EntryTitle(taskName, entry.description, 14.5, QStringLiteral("Add description"), row);
    title->setObjectName(QStringLiteral("entryTitle"));
    auto *project = new ProjectLabel(entry.project.color, entry.project.name, entry.project.client, 13, 1, row);
    left->addWidget(title);
    left->addWidget(new EntryMeta(project, entry.tags, row));
    layout->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    right->setSpacing(2);
    QLabel *duration = plainLabel(formatDurationHm(entry.durationSeconds.value_or(0)), appFont(16, QFont::DemiBold),
                                  colours::ink, row);
    duration->setObjectName(QStringLiteral("entryDuration"));
    duration->setAlignment(Qt::AlignRight);
    QLabel *range =
        plainLabel(formatTimeRange(entry.startedAt, entry.endedAt), appFont(12), colours::secondaryText, row);
    range->setObjectName(QStringLiteral("entryRange"));
    range->setAlignment(Qt::AlignRight);
    right->addWidget(duration);
    right->addWidget(range);
    layout->addLayout(right);

    const bool timerRunning = m_scope && m_scope->runningTimer().has_value();
    const bool timingNow = m_scope && m_scope->isRunningNow(entry);
    if (timingNow) {
        auto *icon = new QLabel(row);
        icon->setObjectName(QStringLiteral("timingNow"));
        icon->setPixmap(makeIcon(Icon::timer, colour(colours::accent)).pixmap(20, 20));
        icon->setToolTip(QStringLiteral("Timing this now"));
        icon->setAccessibleName(QStringLiteral("Timing this now"));
        icon->setFixedSize(32, 32);
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
    } else {
        QToolButton *play = rowIconButton(Icon::play,
                                          timerRunning ? QStringLiteral("Stop the current timer and continue this")
                                                       : QStringLiteral("Continue this entry"),
                                          row);
        play->setObjectName(QStringLiteral("continueButton"));
        connect(play, &QToolButton::clicked, row, resume);
        layout->addWidget(play);
    }

    QToolButton *more = rowIconButton(Icon::moreHoriz, QStringLiteral("More"), row);
    more->setObjectName(QStringLiteral("entryMore"));
    const auto fill = [row, edit, resume, timingNow, self, entry](QMenu *menu) {
        const QColor ink = colour(colours::ink);
        const QColor danger = colour(colours::error);
        connect(addMenuEntry(menu, makeIcon(Icon::edit, ink), QStringLiteral("Edit"), ink), &QAction::triggered, row,
                edit);
        QAction *again = addMenuEntry(menu, makeIcon(Icon::play, ink), QStringLiteral("Continue"), ink);
        connect(again, &QAction::triggered, row, resume);
        again->setEnabled(!timingNow);
        QAction *remove = addMenuEntry(menu, makeIcon(Icon::remove, danger), QStringLiteral("Delete"), danger);
        connect(remove, &QAction::triggered, row, [self, entry] {
            if (self)
                spawn(self->confirmDelete(entry));
        });
    };
    // Made now: the row's menu is there before its first opening.
    (new RowMenu(more, QStringLiteral("entryMenu"), fill))->menu();
    layout->addWidget(more);
    return row;
}

QCoro::Task<> TimeEntriesList::confirmDelete(TimeEntry entry)
{
    QPointer<TimeEntriesList> self(this);
    const bool confirmed = co_await confirmDestructive(this, QStringLiteral("Delete time entry?"),
                                                       QStringLiteral("This cannot be undone."));
    if (!confirmed || !self || !m_scope)
        co_return;
    auto deleting = showingRefusal(self, m_scope->deleteTimeEntry(entry.id));
    co_await deleting;
}

} // namespace corvane
