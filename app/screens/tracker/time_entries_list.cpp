#include "screens/tracker/time_entries_list.h"

#include "screens/showing_refusal.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "utils/user_time.h"
#include "widgets/confirm_dialog.h"
#include "widgets/empty_state.h"
#include "widgets/entry_meta.h"
#include "widgets/entry_title.h"
#include "widgets/focus_ring.h"
#include "widgets/icon_button.h"
#include "widgets/icons.h"
#include "widgets/menu_entry.h"
#include "widgets/plain_label.h"
#include "widgets/project_label.h"
#include "widgets/row_menu.h"
#include "widgets/surface_card.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

namespace corvane {

namespace {

// Rows built per batch of the list, more than a default window shows.
constexpr int kRowsPerBatch = 12;
// Room between a row's edge, where its focus ring runs, and its text.
constexpr int kRowInset = 6;

// A row's round icon button; its looks are the theme's rowIcon rules.
QToolButton *rowIconButton(const QIcon &icon, const QString &tooltip, QWidget *parent)
{
    QToolButton *button = iconButton(icon, tooltip, parent);
    button->setProperty("rowIcon", true);
    return button;
}

// A row's icon in secondary text, in the accent under the pointer.
QIcon rowIcon(Icon icon)
{
    QIcon shown = makeIcon(icon, colour(colours::secondaryText));
    shown.addPixmap(makeIcon(icon, colour(colours::accent)).pixmap(20, 20), QIcon::Active);
    return shown;
}

} // namespace

// What a row draws: a row whose entry looks the same is kept as built.
struct EntryRowLook {
    std::optional<QString> taskName;
    std::optional<QString> description;
    QString projectColour;
    QString projectName;
    std::optional<QString> projectClient;
    std::vector<std::pair<QString, QString>> tags;
    std::int64_t seconds = 0;
    Instant startedAt;
    std::optional<Instant> endedAt;
    bool timingNow = false;

    static EntryRowLook of(const TimeEntry &entry, bool timingNow)
    {
        EntryRowLook look;
        if (entry.task)
            look.taskName = entry.task->name;
        look.description = entry.description;
        look.projectColour = entry.project->color;
        look.projectName = entry.project->name;
        look.projectClient = entry.project->client;
        for (const Tag &tag : entry.tags)
            look.tags.emplace_back(tag.name, tag.color);
        look.seconds = entry.durationSeconds.value_or(0);
        look.startedAt = entry.startedAt;
        look.endedAt = entry.endedAt;
        look.timingNow = timingNow;
        return look;
    }
    friend bool operator==(const EntryRowLook &, const EntryRowLook &) = default;
};

// A row that opens its entry on a tap outside its buttons. It holds the entry
// it acts on, which takes the service's id once the entry has synced.
class EntryRowWidget : public QFrame {
public:
    // `list` owns the row (an ancestor of it).
    EntryRowWidget(TimeEntriesList *list, TimeEntry entry, EntryRowLook look, QWidget *parent)
        : QFrame(parent), m_list(list), m_entry(std::move(entry)), m_look(std::move(look))
    {
        setObjectName(QStringLiteral("entryRow"));
        setCursor(Qt::PointingHandCursor);
        makeKeyboardRow(this, [this] { m_list->editEntry(m_entry); });
        build();
    }

    const TimeEntry &entry() const { return m_entry; }
    const EntryRowLook &look() const { return m_look; }
    void setEntry(TimeEntry entry) { m_entry = std::move(entry); }

    // Continue then also stops the running timer, and says so.
    void setTimerRunning(bool running)
    {
        if (!m_play || m_timerRunning == running)
            return;
        m_timerRunning = running;
        const QString tip = running ? QStringLiteral("Stop the current timer and continue this")
                                    : QStringLiteral("Continue this entry");
        m_play->setToolTip(tip);
        m_play->setAccessibleName(tip);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_list->editEntry(m_entry);
        QFrame::mouseReleaseEvent(event);
    }

private:
    void build()
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(kRowInset, 8, kRowInset, 8);
        layout->setSpacing(10);

        auto *left = new QVBoxLayout;
        left->setSpacing(4);
        auto *title =
            new EntryTitle(m_look.taskName, m_look.description, 14.5, QStringLiteral("Add description"), this);
        title->setObjectName(QStringLiteral("entryTitle"));
        auto *project = new ProjectLabel(m_look.projectColour, m_look.projectName, m_look.projectClient, 13, 1, this);
        left->addWidget(title);
        left->addWidget(new EntryMeta(project, m_entry.tags, this));
        layout->addLayout(left, 1);

        auto *right = new QVBoxLayout;
        right->setSpacing(2);
        QLabel *duration =
            plainLabel(formatDurationHm(m_look.seconds), appFont(16, QFont::DemiBold), colours::ink, this);
        duration->setObjectName(QStringLiteral("entryDuration"));
        duration->setAlignment(Qt::AlignRight);
        QLabel *range =
            plainLabel(formatTimeRange(m_look.startedAt, m_look.endedAt), appFont(12), colours::secondaryText, this);
        range->setObjectName(QStringLiteral("entryRange"));
        range->setAlignment(Qt::AlignRight);
        right->addWidget(duration);
        right->addWidget(range);
        layout->addLayout(right);

        if (m_look.timingNow) {
            auto *icon = new QLabel(this);
            icon->setObjectName(QStringLiteral("timingNow"));
            icon->setPixmap(makeIcon(Icon::timer, colour(colours::accent)).pixmap(20, 20));
            icon->setToolTip(QStringLiteral("Timing this now"));
            icon->setAccessibleName(QStringLiteral("Timing this now"));
            icon->setFixedSize(32, 32);
            icon->setAlignment(Qt::AlignCenter);
            layout->addWidget(icon);
        } else {
            m_play = rowIconButton(m_list->playIcon(), QStringLiteral("Continue this entry"), this);
            m_play->setObjectName(QStringLiteral("continueButton"));
            connect(m_play, &QToolButton::clicked, this, [this] { m_list->continueEntry(m_entry); });
            layout->addWidget(m_play);
        }

        QToolButton *more = rowIconButton(m_list->moreIcon(), QStringLiteral("More"), this);
        more->setObjectName(QStringLiteral("entryMore"));
        // Made when it first opens, and filled with what the row holds then.
        new RowMenu(more, QStringLiteral("entryMenu"), [this](QMenu *menu) {
            const QColor ink = colour(colours::ink);
            const QColor danger = colour(colours::error);
            connect(addMenuEntry(menu, makeIcon(Icon::edit, ink), QStringLiteral("Edit"), ink), &QAction::triggered,
                    this, [this] { m_list->editEntry(m_entry); });
            QAction *again = addMenuEntry(menu, makeIcon(Icon::play, ink), QStringLiteral("Continue"), ink);
            connect(again, &QAction::triggered, this, [this] { m_list->continueEntry(m_entry); });
            again->setEnabled(!m_look.timingNow);
            QAction *remove = addMenuEntry(menu, makeIcon(Icon::remove, danger), QStringLiteral("Delete"), danger);
            connect(remove, &QAction::triggered, this, [this] { m_list->deleteEntry(m_entry); });
        });
        layout->addWidget(more);
    }

    TimeEntriesList *m_list;
    TimeEntry m_entry;
    EntryRowLook m_look;
    QToolButton *m_play = nullptr;
    bool m_timerRunning = false;
};

namespace {

// Runs the layout passes asked for from `widget` up to its window now,
// innermost first, so nothing is drawn or pressed anywhere but where it ends up.
void layOutUpFrom(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        QCoreApplication::sendPostedEvents(w, QEvent::LayoutRequest);
}

// A widget made last comes last in Tab's order: rows made above `next`, a
// row already there, are put in order just before it.
void placeInTabOrderBefore(QWidget *next, const std::vector<QWidget *> &rows)
{
    QWidget *before = next->previousInFocusChain();
    while (before != next && !(before->focusPolicy() & Qt::TabFocus))
        before = before->previousInFocusChain();
    if (before == next)
        return;
    QList<QWidget *> order{before};
    for (QWidget *row : rows) {
        order << row;
        for (QWidget *child : row->findChildren<QWidget *>()) {
            if (child->focusPolicy() & Qt::TabFocus)
                order << child;
        }
    }
    setTabOrderAsRead(order);
}

// A day's rows, a one-pixel line in the border colour between each two.
class DayRowsBox : public QWidget {
public:
    explicit DayRowsBox(QVBoxLayout *&rows)
    {
        rows = new QVBoxLayout(this);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(1);
        m_rows = rows;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        bool first = true;
        for (int i = 0; i < m_rows->count(); ++i) {
            QWidget *row = m_rows->itemAt(i)->widget();
            if (!row || row->isHidden())
                continue;
            if (!first)
                p.fillRect(QRect(0, row->geometry().top() - 1, width(), 1), colour(colours::border));
            first = false;
        }
    }

private:
    QVBoxLayout *m_rows;
};

} // namespace

// One day's card: its header (the day and its total) above its rows.
class EntryDayCard : public SurfaceCard {
public:
    EntryDayCard(QDate day, QWidget *parent) : SurfaceCard(new QWidget, 14, Qt::white, 1, parent), m_day(day)
    {
        setObjectName(QStringLiteral("dayCard"));
        auto *layout = new QVBoxLayout(child());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *header = new QHBoxLayout;
        // Aligned with the rows, which leave room for their focus ring.
        header->setContentsMargins(kRowInset, 0, kRowInset, 8);
        m_dayLabel = plainLabel({}, appFont(12, QFont::DemiBold), colours::secondaryText, child());
        m_dayLabel->setObjectName(QStringLiteral("dayHeader"));
        m_totalLabel = plainLabel({}, appFont(12, QFont::DemiBold), colours::secondaryText, child());
        m_totalLabel->setObjectName(QStringLiteral("dayTotal"));
        header->addWidget(m_dayLabel);
        header->addStretch();
        header->addWidget(m_totalLabel);
        layout->addLayout(header);
        m_box = new DayRowsBox(m_rowsLayout);
        layout->addWidget(m_box);
    }

    QDate day() const { return m_day; }
    QWidget *rowsParent() const { return m_box; }
    const std::vector<EntryRowWidget *> &rows() const { return m_rows; }

    void setTexts(const QString &day, const QString &total)
    {
        if (m_dayLabel->text() != day)
            m_dayLabel->setText(day);
        if (m_totalLabel->text() != total)
            m_totalLabel->setText(total);
    }

    // Lays the rows out in this order; rows not shown yet are shown once in place.
    // The rows ahead of the first one that moves keep their place in the layout
    // and the sizes it holds for them, so a batch added below lays out only itself.
    void setRows(std::vector<EntryRowWidget *> rows)
    {
        if (rows != m_rows) {
            const auto kept = std::mismatch(m_rows.begin(), m_rows.end(), rows.begin(), rows.end()).first;
            const auto from = std::size_t(kept - m_rows.begin());
            for (std::size_t i = from; i < m_rows.size(); ++i)
                m_rowsLayout->removeWidget(m_rows[i]);
            for (std::size_t i = from; i < rows.size(); ++i)
                m_rowsLayout->addWidget(rows[i]);
            m_rows = std::move(rows);
            m_box->update();
        }
        // Each show would lay out every row and the parents again: they wait
        // for the last and are laid out once, as a show does.
        if (std::none_of(m_rows.begin(), m_rows.end(), [](EntryRowWidget *row) { return row->isHidden(); }))
            return;
        m_rowsLayout->setEnabled(false);
        for (EntryRowWidget *row : m_rows) {
            if (row->isHidden())
                row->show();
        }
        m_rowsLayout->setEnabled(true);
        m_rowsLayout->activate();
        layOutUpFrom(child());
    }

private:
    QDate m_day;
    QLabel *m_dayLabel;
    QLabel *m_totalLabel;
    DayRowsBox *m_box;
    QVBoxLayout *m_rowsLayout = nullptr;
    std::vector<EntryRowWidget *> m_rows;
};

namespace {

// Takes a widget off the screen for good. Left with its parent: under the
// application's style sheet a new parent re-polishes every widget of it.
// Nameless, so lookups by name find only what is shown.
void dropWidget(QWidget *widget)
{
    widget->hide();
    widget->setObjectName(QString());
    for (QObject *child : widget->findChildren<QObject *>())
        child->setObjectName(QString());
    widget->deleteLater();
}

} // namespace

// ---------------------------------------------------------------------------
// List

TimeEntriesList::TimeEntriesList(WorkspaceScope &scope, Clock clock, Action onEdit, Action onContinue, QWidget *parent)
    : QWidget(parent), m_scope(&scope), m_clock(std::move(clock)), m_onEdit(std::move(onEdit)),
      m_onContinue(std::move(onContinue)), m_playIcon(rowIcon(Icon::play)), m_moreIcon(rowIcon(Icon::moreHoriz))
{
    setObjectName(QStringLiteral("timeEntriesList"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
    connect(&scope, &WorkspaceScope::changed, this, &TimeEntriesList::scopeChanged);
    refreshRows();
}

TimeEntriesList::~TimeEntriesList() = default;

TimeEntriesList::Shown TimeEntriesList::shownNow() const
{
    if (!m_scope)
        return {};
    const std::optional<TimeEntry> &running = m_scope->runningTimer();
    return Shown{m_scope->timeEntries(), running ? std::optional(running->id) : std::nullopt,
                 m_scope->resumedFromEntryId(), userNowBy(m_clock).date(),
                 m_scope->entriesFromService() ? m_scope->entriesUnreadable() : QString()};
}

void TimeEntriesList::scopeChanged()
{
    // The scope also changes for the sync status and its other lists.
    if (m_shown && *m_shown == shownNow())
        return;
    refreshRows();
}

void TimeEntriesList::editEntry(const TimeEntry &entry)
{
    if (m_onEdit)
        m_onEdit(entry);
}

void TimeEntriesList::continueEntry(const TimeEntry &entry)
{
    if (m_onContinue)
        m_onContinue(entry);
}

void TimeEntriesList::deleteEntry(const TimeEntry &entry)
{
    spawn(confirmDelete(entry));
}

bool TimeEntriesList::timingNow(const TimeEntry &entry) const
{
    return m_scope && m_scope->isRunningNow(entry);
}

void TimeEntriesList::refreshRows()
{
    m_shown = shownNow();
    const SharedList<TimeEntry> &entries = m_shown->entries;
    if (!m_scope || !entries || entries->empty()) {
        showEmpty();
        return;
    }
    if (m_empty) {
        dropWidget(m_empty);
        m_empty = nullptr;
    }
    if (!m_header) {
        m_header = new QWidget(this);
        auto *header = new QHBoxLayout(m_header);
        header->setContentsMargins(4, 4, 4, 0);
        QLabel *title =
            plainLabel(QStringLiteral("THIS WEEK"), appFont(12, QFont::DemiBold), colours::secondaryText, m_header);
        m_weekTotal = plainLabel({}, appFont(14, QFont::DemiBold), colours::ink, m_header);
        m_weekTotal->setObjectName(QStringLiteral("weekTotal"));
        header->addWidget(title);
        header->addStretch();
        header->addWidget(m_weekTotal);
        m_layout->insertWidget(m_serviceCopy ? 1 : 0, m_header);
    }
    showServiceCopy(m_shown->serviceCopy);
    // The groups point into this list, which m_shown holds until the next refresh.
    m_groups = groupByDay(*entries);
    m_weekTotal->setText(formatDurationHm(thisWeekSeconds(*entries, userNowBy(m_clock))));
    // As many rows as showed before, at least a batch.
    showRows(std::min(std::max(m_shownRows, kRowsPerBatch), int(entries->size())));
    if (m_header->isHidden())
        m_header->show();
}

void TimeEntriesList::showServiceCopy(const QString &why)
{
    if (m_serviceCopyFor == why)
        return;
    m_serviceCopyFor = why;
    if (m_serviceCopy) {
        dropWidget(m_serviceCopy);
        m_serviceCopy = nullptr;
    }
    if (why.isEmpty())
        return;
    const QString title = QStringLiteral("Showing the server's copy of your entries");
    auto *note = new QFrame(this);
    note->setObjectName(QStringLiteral("entriesServiceCopy"));
    note->setAccessibleName(title);
    auto *layout = new QHBoxLayout(note);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    auto *icon = new QLabel(note);
    icon->setPixmap(makeIcon(Icon::warning, colour(colours::accent)).pixmap(20, 20));
    icon->setAlignment(Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    QLabel *titleLabel = plainLabel(title, appFont(14, QFont::DemiBold), colours::ink, note);
    titleLabel->setObjectName(QStringLiteral("serviceCopyTitle"));
    titleLabel->setWordWrap(true);
    QLabel *message =
        plainLabel(QStringLiteral("Changes made on this computer that haven't synced may be missing from it. ") + why,
                   appFont(13), colours::secondaryText, note);
    message->setObjectName(QStringLiteral("serviceCopyMessage"));
    message->setWordWrap(true);
    text->addWidget(titleLabel);
    text->addWidget(message);
    layout->addWidget(icon);
    layout->addLayout(text, 1);
    m_layout->insertWidget(0, note);
    note->show();
    m_serviceCopy = note;
}

void TimeEntriesList::showEmpty()
{
    m_groups.clear();
    // The empty state says why the entries can't be read.
    showServiceCopy(QString());
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    for (EntryDayCard *card : m_cards)
        dropWidget(card);
    m_cards.clear();
    m_shownRows = 0;
    if (m_header) {
        dropWidget(m_header);
        m_header = nullptr;
        m_weekTotal = nullptr;
    }
    // None shown is not none kept when this computer's copy can't be read.
    const QString unreadable = m_scope ? m_scope->entriesUnreadable() : QString();
    if (m_empty && m_emptyFor == unreadable)
        return;
    if (m_empty)
        dropWidget(m_empty);
    m_emptyFor = unreadable;
    m_empty = unreadable.isEmpty()
                  ? new EmptyState(Icon::history, QStringLiteral("No time entries yet"),
                                   QStringLiteral("Start the timer or switch to manual mode to add your first entry."),
                                   this)
                  : new EmptyState(Icon::warning, QStringLiteral("Can't read your time entries"), unreadable, this);
    m_empty->setObjectName(unreadable.isEmpty() ? QStringLiteral("entriesEmpty") : QStringLiteral("entriesUnreadable"));
    m_layout->addWidget(m_empty);
    m_empty->show();
}

bool TimeEntriesList::showMore()
{
    const int all = m_shown && m_shown->entries ? int(m_shown->entries->size()) : 0;
    if (m_groups.empty() || m_shownRows >= all)
        return false;
    showRows(std::min(m_shownRows + kRowsPerBatch, all));
    return m_shownRows < all;
}

void TimeEntriesList::showRows(int count)
{
    const bool timerRunning = m_scope && m_scope->runningTimer().has_value();
    // The rows on the screen: first matched by id, then by look (a local id that synced).
    std::unordered_map<std::int64_t, EntryRowWidget *> byId;
    std::map<QDate, EntryDayCard *> cardsByDay;
    for (EntryDayCard *card : m_cards) {
        cardsByDay[card->day()] = card;
        for (EntryRowWidget *row : card->rows())
            byId[row->entry().id] = row;
    }
    std::set<EntryRowWidget *> kept;
    struct Wanted {
        const TimeEntry *entry;
        EntryRowLook look;
        EntryRowWidget *row = nullptr;
    };
    // Each day shown with its first rows, the last one shown perhaps in part.
    std::vector<std::vector<Wanted>> days;
    int left = count;
    for (std::size_t d = 0; d < m_groups.size() && left > 0; ++d) {
        const std::vector<const TimeEntry *> &entries = m_groups[d].entries;
        const std::size_t shown = std::min(entries.size(), std::size_t(left));
        left -= int(shown);
        std::vector<Wanted> &day = days.emplace_back();
        for (std::size_t i = 0; i < shown; ++i) {
            Wanted wanted{entries[i], EntryRowLook::of(*entries[i], timingNow(*entries[i]))};
            if (const auto held = byId.find(entries[i]->id);
                held != byId.end() && held->second->look() == wanted.look && !kept.count(held->second)) {
                wanted.row = held->second;
                kept.insert(wanted.row);
            }
            day.push_back(std::move(wanted));
        }
    }
    for (std::size_t d = 0; d < days.size(); ++d) {
        const auto card = cardsByDay.find(m_groups[d].day.date());
        if (card == cardsByDay.end())
            continue;
        for (Wanted &wanted : days[d]) {
            if (wanted.row)
                continue;
            for (EntryRowWidget *row : card->second->rows()) {
                if (!kept.count(row) && row->look() == wanted.look) {
                    wanted.row = row;
                    kept.insert(row);
                    break;
                }
            }
        }
    }

    // The keys, when a row that goes has them, move to its successor's namesake.
    std::optional<std::int64_t> keysEntry;
    QString keysName;
    QWidget *focused = QApplication::focusWidget();
    for (EntryDayCard *card : m_cards) {
        for (EntryRowWidget *row : card->rows()) {
            if (kept.count(row) || !focused || (focused != row && !row->isAncestorOf(focused)))
                continue;
            keysEntry = row->entry().id;
            keysName = focused->objectName();
            setFocus(Qt::OtherFocusReason);
        }
    }

    // What goes leaves the screen before anything new shows.
    std::set<QDate> daysShown;
    for (std::size_t d = 0; d < days.size(); ++d)
        daysShown.insert(m_groups[d].day.date());
    for (EntryDayCard *card : m_cards) {
        for (EntryRowWidget *row : card->rows()) {
            if (!kept.count(row))
                dropWidget(row);
        }
        if (!daysShown.count(card->day())) {
            dropWidget(card);
            cardsByDay.erase(card->day());
        }
    }

    std::vector<EntryDayCard *> cards;
    std::vector<EntryDayCard *> newCards;
    std::set<QWidget *> made;
    m_shownRows = 0;
    QWidget *heir = nullptr;
    for (std::size_t d = 0; d < days.size(); ++d) {
        const DayGroup &group = m_groups[d];
        EntryDayCard *&card = cardsByDay[group.day.date()];
        if (!card) {
            card = new EntryDayCard(group.day.date(), this);
            // Its rows wrap at the list's width from their first layout on.
            card->resize(width(), card->height());
            newCards.push_back(card);
        }
        // The whole day's total, however many of its rows are built.
        card->setTexts(formatDayHeaderCaps(group.day), formatDurationHm(group.totalSeconds()));
        std::vector<EntryRowWidget *> rows;
        for (Wanted &wanted : days[d]) {
            if (!wanted.row) {
                wanted.row = new EntryRowWidget(this, *wanted.entry, wanted.look, card->rowsParent());
                made.insert(wanted.row);
            } else if (wanted.row->entry() != *wanted.entry)
                wanted.row->setEntry(*wanted.entry);
            wanted.row->setTimerRunning(timerRunning);
            if (keysEntry && wanted.entry->id == *keysEntry) {
                QWidget *named = wanted.row->findChild<QWidget *>(keysName);
                heir = named && !keysName.isEmpty() ? named : wanted.row;
            }
            rows.push_back(wanted.row);
        }
        m_shownRows += int(rows.size());
        card->setRows(std::move(rows));
        cards.push_back(card);
    }
    if (cards != m_cards) {
        for (EntryDayCard *card : m_cards)
            m_layout->removeWidget(card);
        for (EntryDayCard *card : cards)
            m_layout->addWidget(card);
        m_cards = std::move(cards);
    }
    for (EntryDayCard *card : newCards)
        card->show();
    std::vector<QWidget *> madeAbove;
    for (EntryDayCard *card : m_cards) {
        for (EntryRowWidget *row : card->rows()) {
            if (made.count(row)) {
                madeAbove.push_back(row);
            } else if (!madeAbove.empty()) {
                placeInTabOrderBefore(row, madeAbove);
                madeAbove.clear();
            }
        }
    }
    layOutUpFrom(this);
    if (heir && heir->isEnabled())
        heir->setFocus(Qt::OtherFocusReason);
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
