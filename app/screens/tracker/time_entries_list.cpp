#include "screens/tracker/time_entries_list.h"

#include "screens/entry/entry_pickers.h"
#include "screens/entry/overlap_prompt.h"
#include "screens/showing_refusal.h"
#include "state/app_messages.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "timesheet/timesheet_logic.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "utils/user_time.h"
#include "widgets/busy_action.h"
#include "widgets/button_look.h"
#include "widgets/confirm_dialog.h"
#include "widgets/date_pickers.h"
#include "widgets/dialog_buttons.h"
#include "widgets/empty_state.h"
#include "widgets/entry_meta.h"
#include "widgets/entry_title.h"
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
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

namespace corvane {

namespace {

// Rows built per batch of the list; whole days are never split.
constexpr int kRowsPerBatch = 40;

QTime minuteOf(WallClock t)
{
    return QTime(t.hour(), t.minute());
}

QToolButton *iconButton(Icon icon, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    QIcon shown = makeIcon(icon, colour(colours::secondaryText));
    shown.addPixmap(makeIcon(icon, colour(colours::accent)).pixmap(20, 20), QIcon::Active);
    button->setIcon(shown);
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(32, 32);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 16px; background: transparent; }"
                                         "QToolButton:hover, QToolButton:focus { background: #FFEDD5; }"
                                         "QToolButton:pressed { background: rgba(194, 65, 12, 41); }"));
    return button;
}

// A row that opens its entry on a tap outside its buttons.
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
// Grouping

std::int64_t DayGroup::totalSeconds() const
{
    std::int64_t total = 0;
    for (const TimeEntry *entry : entries)
        total += entry->durationSeconds.value_or(0);
    return total;
}

std::vector<DayGroup> groupByDay(const std::vector<TimeEntry> &entries)
{
    std::map<WallClock, std::vector<const TimeEntry *>, std::greater<>> days;
    for (const TimeEntry &entry : entries)
        days[startOfDay(entry.startedAt)].push_back(&entry);
    std::vector<DayGroup> groups;
    groups.reserve(days.size());
    for (auto &[day, list] : days) {
        std::stable_sort(list.begin(), list.end(),
                         [](const TimeEntry *a, const TimeEntry *b) { return a->startedAt > b->startedAt; });
        groups.push_back(DayGroup{day, std::move(list)});
    }
    return groups;
}

std::int64_t thisWeekSeconds(const std::vector<TimeEntry> &entries)
{
    const WallClock weekStart = startOfWeek(userNow());
    std::int64_t total = 0;
    for (const TimeEntry &entry : entries) {
        if (startOfDay(entry.startedAt) >= weekStart)
            total += entry.durationSeconds.value_or(0);
    }
    return total;
}

// ---------------------------------------------------------------------------
// List

TimeEntriesList::TimeEntriesList(WorkspaceScope &scope, Action onEdit, Action onContinue, QWidget *parent)
    : QWidget(parent), m_scope(&scope), m_onEdit(std::move(onEdit)), m_onContinue(std::move(onContinue))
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
                 m_scope->resumedFromEntryId(), userNow().date()};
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
        auto *empty =
            new EmptyState(Icon::history, QStringLiteral("No time entries yet"),
                           QStringLiteral("Start the timer or switch to manual mode to add your first entry."),
                           m_content);
        empty->setObjectName(QStringLiteral("entriesEmpty"));
        m_contentLayout->addWidget(empty);
        return;
    }
    auto *header = new QHBoxLayout;
    header->setContentsMargins(4, 4, 4, 0);
    QLabel *title =
        plainLabel(QStringLiteral("THIS WEEK"), appFont(12, QFont::DemiBold), colours::secondaryText, m_content);
    QLabel *total =
        plainLabel(formatDurationHm(thisWeekSeconds(*entries)), appFont(14, QFont::DemiBold), colours::ink, m_content);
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
        header->setContentsMargins(0, 0, 0, 8);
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
            divider->setStyleSheet(QStringLiteral("background: #E2E8F0;"));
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
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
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
        QToolButton *play = iconButton(Icon::play,
                                       timerRunning ? QStringLiteral("Stop the current timer and continue this")
                                                    : QStringLiteral("Continue this entry"),
                                       row);
        play->setObjectName(QStringLiteral("continueButton"));
        connect(play, &QToolButton::clicked, row, resume);
        layout->addWidget(play);
    }

    QToolButton *more = iconButton(Icon::moreHoriz, QStringLiteral("More"), row);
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

// ---------------------------------------------------------------------------
// Dialog

TimeEntryFormDialog::TimeEntryFormDialog(WorkspaceScope &scope, Options options)
    : m_scope(&scope), m_options(std::move(options))
{
    setObjectName(QStringLiteral("timeEntryForm"));
    setPreferredWidth(480);
    const std::optional<TimeEntry> &entry = m_options.entry;

    // Opening values.
    WallClock start;
    WallClock end;
    if (entry) {
        start = toUserTime(entry->startedAt);
        m_keptStart = entry->startedAt;
        m_keptEnd = entry->endedAt ? *entry->endedAt : currentInstant();
        end = toUserTime(*m_keptEnd);
    } else {
        start = m_options.initialStart ? *m_options.initialStart : userNow().addSecs(-3600);
        end = m_options.initialEnd ? *m_options.initialEnd : userNow();
    }
    m_date = start.date();
    m_start = minuteOf(start);
    m_end = minuteOf(end);

    if (entry) {
        m_project = scope.projectById(entry->projectId);
        m_task = entry->task;
        for (const Tag &tag : entry->tags)
            m_tagIds.push_back(tag.id);
    } else {
        if (m_options.initialProjectId) {
            const std::optional<Project> offered = scope.projectById(*m_options.initialProjectId);
            if (offered && !offered->isCompleted)
                m_project = offered;
        }
        if (!m_project)
            m_project = scope.defaultProject();
        if (!m_project) {
            const std::vector<Project> active = scope.activeProjects();
            if (!active.empty())
                m_project = active.front();
        }
        if (m_project && m_options.initialProjectId && m_project->id == *m_options.initialProjectId)
            m_task = m_options.initialTask;
    }

    const QString title = entry ? QStringLiteral("Time entry") : QStringLiteral("New time entry");
    setAccessibleName(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    QLabel *titleLabel = plainLabel(title, appFont(18, QFont::DemiBold), colours::ink, this);
    titleLabel->setObjectName(QStringLiteral("formTitle"));
    auto *close = new SquareIconButton(
        Icon::close, QStringLiteral("Close"), [this] { dismiss(); }, false, this);
    close->setObjectName(QStringLiteral("formClose"));
    titleRow->addWidget(titleLabel);
    titleRow->addStretch();
    titleRow->addWidget(close);
    layout->addLayout(titleRow);

    m_dateField = new PickerField(
        {}, Icon::calendar, [this] { spawn(pickDate()); }, false, {}, this);
    m_dateField->setObjectName(QStringLiteral("dateField"));
    layout->addWidget(m_dateField);

    auto *times = new QHBoxLayout;
    times->setSpacing(8);
    m_startField = new PickerField(
        {}, Icon::clock, [this] { spawn(pickTime(true)); }, false, {}, this);
    m_startField->setObjectName(QStringLiteral("startField"));
    m_endField = new PickerField(
        {}, Icon::clock, [this] { spawn(pickTime(false)); }, false, {}, this);
    m_endField->setObjectName(QStringLiteral("endField"));
    m_duration = plainLabel({}, appFont(15, QFont::DemiBold), colours::ink, this);
    m_duration->setObjectName(QStringLiteral("formDuration"));
    m_duration->setMinimumWidth(70);
    m_duration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    times->addWidget(m_startField, 1);
    times->addWidget(plainLabel(QStringLiteral("–"), appFont(14), colours::secondaryText, this));
    times->addWidget(m_endField, 1);
    times->addWidget(m_duration);
    layout->addLayout(times);

    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("formDescription"));
    m_description->setPlaceholderText(QStringLiteral("What did you work on?"));
    m_description->setPlainText(entry ? entry->description.value_or(QString()) : QString());
    m_description->setTabChangesFocus(true);
    m_description->setFont(appFont(14));
    const int line = m_description->fontMetrics().lineSpacing();
    m_description->setMinimumHeight(3 * line + 16);
    m_description->setMaximumHeight(5 * line + 16);
    layout->addWidget(m_description);

    m_projectField = new PickerField(
        {}, Icon::folder, [this] { openProjectMenu(); }, false, {}, this);
    m_projectField->setObjectName(QStringLiteral("projectField"));
    layout->addWidget(m_projectField);
    m_taskField = new PickerField({}, Icon::task, {}, false, QStringLiteral("Task"), this);
    m_taskField->setObjectName(QStringLiteral("taskField"));
    layout->addWidget(m_taskField);
    m_tagsField = new PickerField(
        {}, Icon::tag, [this] { spawn(pickTags()); }, false, QStringLiteral("Tags"), this);
    m_tagsField->setObjectName(QStringLiteral("tagsField"));
    layout->addWidget(m_tagsField);

    m_errorLabel = plainLabel({}, appFont(13), colours::error, this);
    m_errorLabel->setObjectName(QStringLiteral("formError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    DialogButtons footer(this);
    footer.layout()->setSpacing(8);
    if (entry) {
        m_delete = footer.addLeading(QStringLiteral("Delete"), QStringLiteral("formDelete"), ButtonLook::dangerOutline,
                                     [this] { spawn(remove()); });
    }
    m_save =
        footer.add(QStringLiteral("Save"), QStringLiteral("formSave"), ButtonLook::filled, [this] { spawn(submit()); });
    m_spinner = addButtonSpinner(m_save);
    footer.add(QStringLiteral("Cancel"), QStringLiteral("formCancel"), ButtonLook::outlined, [this] { dismiss(); });
    layout->addSpacing(4);
    layout->addLayout(footer.layout());

    setInitialFocus(m_description);
    refreshFields();
}

TimeEntryFormDialog::~TimeEntryFormDialog() = default;

WallClock TimeEntryFormDialog::startWall() const
{
    if (m_keptStart)
        return toUserTime(*m_keptStart);
    return WallClock::fromDateTime(m_date, m_start);
}

WallClock TimeEntryFormDialog::endWall() const
{
    if (m_keptEnd)
        return toUserTime(*m_keptEnd);
    return endAfter(startWall(), WallClock::fromDateTime(m_date, m_end));
}

Instant TimeEntryFormDialog::startedAt() const
{
    return m_keptStart ? *m_keptStart : fromUserTime(startWall());
}

Instant TimeEntryFormDialog::endedAt() const
{
    return m_keptEnd ? *m_keptEnd : fromUserTime(endWall());
}

void TimeEntryFormDialog::setDate(QDate date)
{
    m_date = date;
    m_keptStart.reset();
    m_keptEnd.reset();
    refreshFields();
}

void TimeEntryFormDialog::setStartTime(QTime time)
{
    m_start = QTime(time.hour(), time.minute());
    m_keptStart.reset();
    refreshFields();
}

void TimeEntryFormDialog::setEndTime(QTime time)
{
    m_end = QTime(time.hour(), time.minute());
    m_keptEnd.reset();
    refreshFields();
}

void TimeEntryFormDialog::chooseProject(const Project &project)
{
    if (!m_project || m_project->id != project.id)
        m_task.reset();
    m_project = project;
    refreshFields();
}

void TimeEntryFormDialog::refreshFields()
{
    m_dateField->setText(formatDatePattern(u"EEE, d MMM yyyy", WallClock::fromDate(m_date)), false);
    m_startField->setText(formatClockTime(m_start.hour(), m_start.minute()), false);
    m_endField->setText(formatClockTime(m_end.hour(), m_end.minute()), false);
    m_duration->setText(formatDurationHm(durationSeconds()));
    if (m_project)
        m_projectField->setText(m_project->name, false);
    else
        m_projectField->setText(QStringLiteral("Select project"), true);
    m_taskField->setText(m_task ? m_task->name : QStringLiteral("No task"), !m_task);
    if (m_project)
        m_taskField->setOnTap([this] { spawn(pickTask()); });
    else
        m_taskField->setOnTap({});
    QStringList names;
    if (m_scope) {
        for (const std::int64_t id : m_tagIds) {
            if (const std::optional<Tag> tag = m_scope->tagById(id))
                names << tag->name;
        }
    }
    if (names.isEmpty())
        m_tagsField->setText(QStringLiteral("No tags"), true);
    else
        m_tagsField->setText(names.join(QStringLiteral(", ")), false);
}

void TimeEntryFormDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_save->setEnabled(!busy);
    m_save->setText(busy ? QString() : QStringLiteral("Save"));
    m_spinner->setVisible(busy);
    if (m_delete)
        m_delete->setEnabled(!busy);
}

void TimeEntryFormDialog::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

void TimeEntryFormDialog::openProjectMenu()
{
    if (!m_scope)
        return;
    std::vector<Project> offered;
    for (const Project &project : *m_scope->projects()) {
        if (!project.isCompleted || (m_project && m_project->id == project.id))
            offered.push_back(project);
    }
    QPointer<TimeEntryFormDialog> self(this);
    QMenu *menu = projectMenu(
        offered, std::nullopt,
        [self](const Project &project) {
            if (self)
                self->chooseProject(project);
        },
        this);
    menu->setMinimumWidth(m_projectField->width());
    popupMenu(menu, m_projectField);
}

QCoro::Task<> TimeEntryFormDialog::pickDate()
{
    QPointer<TimeEntryFormDialog> self(this);
    const std::optional<QDate> chosen = co_await pickEntryDate(this, m_date);
    if (self && chosen)
        setDate(*chosen);
}

QCoro::Task<> TimeEntryFormDialog::pickTime(bool start)
{
    QPointer<TimeEntryFormDialog> self(this);
    const std::optional<QTime> chosen = co_await pickEntryTime(this, start ? m_start : m_end);
    if (!self || !chosen)
        co_return;
    if (start)
        setStartTime(*chosen);
    else
        setEndTime(*chosen);
}

QCoro::Task<> TimeEntryFormDialog::pickTask()
{
    if (!m_project)
        co_return;
    QPointer<TimeEntryFormDialog> self(this);
    std::optional<std::int64_t> selected;
    if (m_task)
        selected = m_task->id;
    const auto chosen = co_await pickEntryTask(this, m_scope, m_project->id, selected);
    if (!self || !chosen || !isShown())
        co_return;
    m_task = *chosen;
    refreshFields();
}

QCoro::Task<> TimeEntryFormDialog::pickTags()
{
    QPointer<TimeEntryFormDialog> self(this);
    const auto chosen = co_await pickEntryTags(this, m_scope, m_tagIds);
    if (!self || !chosen)
        co_return;
    m_tagIds = *chosen;
    refreshFields();
}

QCoro::Task<> TimeEntryFormDialog::submit()
{
    if (m_busy || !m_scope)
        co_return;
    if (!m_project) {
        setError(QStringLiteral("Choose a project."));
        co_return;
    }
    // An edited entry's own times stand as they are; typed ones make at least a minute.
    const bool typedTimes = !m_keptStart || !m_keptEnd;
    if (durationSeconds() <= 0 || (typedTimes && durationSeconds() < 60)) {
        setError(QStringLiteral("End time must be after start time."));
        co_return;
    }
    QPointer<TimeEntryFormDialog> self(this);
    QPointer<WorkspaceScope> scope = m_scope;
    setError(std::nullopt);

    // The running entry may also be among the loaded ones: it counts once.
    std::vector<TimeEntry> candidates = *scope->timeEntries();
    if (const std::optional<TimeEntry> &running = scope->runningTimer()) {
        const bool listed = std::any_of(candidates.begin(), candidates.end(),
                                        [&running](const TimeEntry &e) { return e.id == running->id; });
        if (!listed)
            candidates.push_back(*running);
    }
    std::optional<std::int64_t> editedId;
    if (m_options.entry)
        editedId = m_options.entry->id;
    const Instant start = startedAt();
    const Instant end = endedAt();
    std::vector<TimeEntry> overlaps =
        findOverlaps(toUserTime(start), toUserTime(end), candidates, currentInstant(), editedId);

    std::optional<std::int64_t> taskId;
    if (m_task)
        taskId = m_task->id;
    const TimeEntryFields fields = TimeEntryFields{}
                                       .withDescription(trimmedOrNone(m_description->toPlainText()))
                                       .withStartedAt(start)
                                       .withEndedAt(end)
                                       .withProjectId(m_project->id)
                                       .withTaskId(taskId)
                                       .withTagIds(m_tagIds);
    std::function<QCoro::Task<>(OverlapCheck)> save = entrySave(scope, editedId, fields);

    // Started at once by runBusy, while the dialog is there.
    std::function<QCoro::Task<bool>()> action = [self, overlaps = std::move(overlaps), save = std::move(save)] {
        return saveCheckingOverlaps(self, overlaps, save);
    };
    auto saving = runBusyFor(this, busyView(), std::move(action));
    const std::optional<bool> saved = co_await saving;
    if (self && saved.value_or(false) && isShown())
        dismiss();
}

QCoro::Task<> TimeEntryFormDialog::remove()
{
    if (!m_options.entry || m_busy || !m_scope)
        co_return;
    QPointer<TimeEntryFormDialog> self(this);
    QPointer<WorkspaceScope> scope = m_scope;
    const bool confirmed = co_await confirmDestructive(this, QStringLiteral("Delete time entry?"),
                                                       QStringLiteral("This cannot be undone."));
    if (!confirmed || !self || !isShown() || !scope)
        co_return;
    std::function<QCoro::Task<>()> action = [scope, id = m_options.entry->id] { return scope->deleteTimeEntry(id); };
    auto deleting = runBusy(this, busyView(), std::move(action));
    const bool deleted = co_await deleting;
    if (self && deleted)
        dismiss();
}

BusyView TimeEntryFormDialog::busyView()
{
    return BusyView{[this](bool busy) { setBusy(busy); }, [this](const QString &message) { setError(message); }};
}

QCoro::Task<> showTimeEntryForm(QWidget *context, WorkspaceScope &scope, TimeEntryFormDialog::Options options)
{
    co_await showModal(context, new TimeEntryFormDialog(scope, std::move(options)));
}

QCoro::Task<> openTimeEntryForm(QWidget *context, WorkspaceScope &scope, TimeEntry entry)
{
    TimeEntryFormDialog::Options options;
    options.entry = std::move(entry);
    co_await showTimeEntryForm(context, scope, std::move(options));
}

} // namespace corvane
