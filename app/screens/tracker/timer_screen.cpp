/*
 * Runs the time tracker page: a card for the running timer or a manual entry, an error line, and
 * the day-grouped entry list, all on one page inside a scroll area whose size is set by hand in
 * fitPage. Scope changes flow through scopeChanged, which copies the running entry into the card's
 * fields, keeps the second ticker in step and rebuilds the card only when the CardShown snapshot
 * differs. Each action is spawned as a coroutine under runBusy; busyView routes it to setBusy and
 * setError, while description, task and tag edits use errorView, which reports errors without the
 * busy state. While busy, the action button changes in place and a continue clicked from a row is
 * queued until the busy state ends. Keyboard focus is carried across rebuilds by object name,
 * parked on the card part while its heir is inert.
 */
#include "screens/tracker/timer_screen.h"

#include "api/api_exception.h"
#include "screens/entry/entry_pickers.h"
#include "screens/entry/time_entry_form_dialog.h"
#include "screens/shell/home_pages.h"
#include "screens/tracker/time_entries_list.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "utils/user_time.h"
#include "widgets/date_pickers.h"
#include "widgets/flow_layout.h"
#include "widgets/focus_ring.h"
#include "widgets/icons.h"
#include "widgets/page_body.h"
#include "widgets/picker_chip.h"
#include "widgets/pickers.h"
#include "widgets/plain_label.h"
#include "widgets/popup_menu.h"
#include "widgets/project_label.h"
#include "widgets/spinner.h"
#include "widgets/square_icon_button.h"
#include "widgets/surface_card.h"
#include "widgets/tag_chip.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace corvane {

namespace {

// Each keystroke restarts m_debounce, so steady typing sends the running entry's description once,
// 600 ms after the last key.
constexpr int kDescriptionPauseMs = 600;
// Rows below the visible part of the list, in pixels, before more are built.
constexpr int kMoreRowsMargin = 400;

// The circular start, stop or add button: its colour and icon say what it
// does; inert in the border colour; a white spinner while busy.
class RoundActionButton : public QAbstractButton {
public:
    // The background colour shows only while the button is enabled; a button made busy gets its
    // spinner through setBusy below.
    RoundActionButton(QRgb background, Icon icon, bool busy, QWidget *parent)
        : QAbstractButton(parent), m_background(background), m_icon(icon), m_busy(busy)
    {
        // The spinner offset and the icon rectangle in paintEvent are worked out from this
        // 46-pixel square.
        setFixedSize(46, 46);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        makeKeyboardButton(this);
        // m_busy is already set by the initialiser list, but the spinner is only created here, so
        // this call is needed for a button born busy.
        setBusy(busy);
    }

    // A spinner in place of the icon while the action runs.
    void setBusy(bool busy)
    {
        m_busy = busy;
        // Repeated calls with the same state create or delete nothing: one spinner at most exists,
        // and it is deleted when the busy state ends.
        if (busy && !m_spinner) {
            m_spinner = new Spinner(18, this);
            m_spinner->setColour(Qt::white);
            // Centres the 18-pixel spinner: (46 - 18) / 2 = 14 pixels from the left and the top.
            m_spinner->move((46 - 18) / 2, (46 - 18) / 2);
            m_spinner->show();
        } else if (!busy && m_spinner) {
            delete m_spinner;
            m_spinner = nullptr;
        }
        // The icon is skipped in paintEvent while busy, so a repaint is needed whenever the state
        // flips.
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // An inert button is drawn in the border colour whatever its role, so Start, Stop and Add
        // all look the same when they cannot act.
        p.setBrush(colour(isEnabled() ? m_background : colours::border));
        // With the keys, the ring takes the outer edge and the disc sits inside it, apart.
        const bool ring = showsFocusRing(this);
        // With the ring shown, the disc shrinks by the ring width plus 2 pixels on every side,
        // leaving a gap between disc and ring.
        const qreal inset = ring ? kFocusRingWidth + 2 : 0;
        p.drawEllipse(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
        if (ring)
            paintFocusRing(p, rect(), width() / 2.0);
        if (!m_busy)
            makeIcon(m_icon, Qt::white).paint(&p, QRect(12, 12, 22, 22));
    }

private:
    QRgb m_background;
    Icon m_icon;
    bool m_busy = false;
    Spinner *m_spinner = nullptr;
};

// The project label that opens the project menu when tapped.
class ProjectButton : public QAbstractButton {
public:
    // Without a project the label reads "No project yet"; a button that is not changeable is
    // disabled, so clicking it opens no menu.
    ProjectButton(const std::optional<Project> &project, bool changeable, QWidget *parent) : QAbstractButton(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 4, 6, 4);
        ProjectLabel *label =
            project ? new ProjectLabel(project->color, project->name, project->client, 13, 1, this)
                    : new ProjectLabel(std::nullopt, QStringLiteral("No project yet"), std::nullopt, 13, 1, this);
        label->setObjectName(QStringLiteral("projectLabel"));
        // Clicks and hover pass through the label to the button, so the whole area opens the menu
        // and lights up.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label);
        setEnabled(changeable);
        setFocusPolicy(Qt::TabFocus);
        makeKeyboardButton(this);
        if (changeable) {
            setToolTip(QStringLiteral("Choose project"));
            setCursor(Qt::PointingHandCursor);
        }
        // Maximum keeps the button at its hint width inside the flow layout instead of stretching
        // across the row.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    // The hint is the layout's, so it tracks the label's text plus the 6 and 4 pixel margins.
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The hover background is drawn only for an enabled button; the focus ring is painted in
        // either case when keyboard focus is shown.
        if (underMouse() && isEnabled()) {
            p.setPen(Qt::NoPen);
            p.setBrush(colour(colours::page));
            p.drawRoundedRect(rect(), 6, 6);
        }
        paintFocusRingIfShown(p, this, rect(), 6);
    }
    // Entering and leaving only repaint, since paintEvent reads underMouse to decide on the hover
    // background.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
};

} // namespace

// The widgets are built first, then the manual times are set and the first scopeChanged builds the
// card; the follower gets the card's tag ids, task and project, with rebuildCardIfChanged as its
// callback.
TimerScreen::TimerScreen(WorkspaceScope &scope, Clock clock, QWidget *parent)
    : QWidget(parent), m_scope(&scope), m_now(std::move(clock)),
      m_follower(
          this, m_tagIds, m_task, m_project, [this] { rebuildCardIfChanged(); }, "Timer card: following synced ids")
{
    setObjectName(QStringLiteral("timerScreen"));
    // Ticks come every second, but tick only touches the clock text when the whole number of
    // elapsed seconds changes.
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &TimerScreen::tick);
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDescriptionPauseMs);
    // The text sent is whatever m_pendingDescription holds when the pause ends, that is the last
    // edit made.
    connect(&m_debounce, &QTimer::timeout, this, [this] { spawn(sendDescription(m_pendingDescription)); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("timerScroll"));
    // The page follows its content's height, which changes with every rebuild.
    m_scroll->setWidgetResizable(false);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    // In the scroll area before it is filled: moving a filled column there
    // would restyle every widget in it once for each new parent.
    auto *column = new QWidget;
    m_column = column;
    // PageBody wraps the column, and the scroll area's widget is this page rather than the column
    // itself.
    m_page = new PageBody(column);
    m_scroll->setWidget(m_page);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(16, 16, 16, 24);
    columnLayout->setSpacing(12);

    m_cardBody = new QWidget;
    m_cardLayout = new QVBoxLayout(m_cardBody);
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(10);
    m_description = new QLineEdit(m_cardBody);
    m_description->setObjectName(QStringLiteral("timerDescription"));
    m_description->setFont(appFont(15));
    m_description->setMinimumHeight(38);
    // The whole description, however long, rather than a line edit's first 32,767 characters.
    m_description->setMaxLength(std::numeric_limits<int>::max());
    m_cardLayout->addWidget(m_description);
    // textEdited fires only for the user's own edits, not for setText, so copying a running
    // entry's description into the box never sends it back.
    connect(m_description, &QLineEdit::textEdited, this, &TimerScreen::descriptionEdited);
    auto *card = new SurfaceCard(m_cardBody, 16, Qt::white, 1, column);
    card->setObjectName(QStringLiteral("timerCard"));
    columnLayout->addWidget(card);

    m_errorLine = new QWidget(column);
    m_errorLine->setObjectName(QStringLiteral("timerErrorLine"));
    auto *errorLayout = new QHBoxLayout(m_errorLine);
    errorLayout->setContentsMargins(4, 0, 4, 0);
    errorLayout->setSpacing(6);
    auto *errorIcon = new QLabel(m_errorLine);
    errorIcon->setPixmap(makeIcon(Icon::error, colour(colours::error)).pixmap(16, 16));
    // The error line stays hidden until setError gets a value.
    m_errorText = plainLabel({}, appFont(13), colours::error, m_errorLine);
    m_errorText->setObjectName(QStringLiteral("timerError"));
    m_errorText->setWordWrap(true);
    errorLayout->addWidget(errorIcon, 0, Qt::AlignTop);
    errorLayout->addWidget(m_errorText, 1);
    m_errorLine->hide();
    columnLayout->addWidget(m_errorLine);

    // The row actions can run after the screen is gone, so each one checks the guarded pointer
    // before touching the screen or its scope.
    QPointer<TimerScreen> self(this);
    m_list = new TimeEntriesList(
        scope, m_now,
        [self](TimeEntry entry) {
            if (self && self->m_scope)
                spawn(openTimeEntryForm(self, *self->m_scope, self->m_now, std::move(entry)));
        },
        [self](TimeEntry entry) {
            if (self)
                spawn(self->continueEntry(std::move(entry)));
        },
        column);
    columnLayout->addWidget(m_list);
    columnLayout->addStretch();
    // The column's layout requests and the viewport's resizes both lead to fitPage through
    // eventFilter.
    column->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Example: with a scroll maximum of 2000, a value of 1600 gives 1600 + 400 >= 2000, so the
        // list builds its next batch of rows.
        if (value + kMoreRowsMargin >= m_scroll->verticalScrollBar()->maximum())
            m_list->showMore();
    });

    // The manual date and times must exist before the first rebuild, since the snapshot and the
    // chips read them.
    resetManualTimes();
    connect(&scope, &WorkspaceScope::changed, this, &TimerScreen::scopeChanged);
    // Called once directly so the card is built and filled before the scope changes for the first
    // time.
    scopeChanged();
}

TimerScreen::~TimerScreen()
{
    // Neither the ticker nor a description edit waiting for its pause outlives the screen.
    m_ticker.stop();
    m_debounce.stop();
}

bool TimerScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Content changes in the column and size changes of the viewport are the two cases where the
    // page's height can go stale.
    if ((watched == m_column && event->type() == QEvent::LayoutRequest) ||
        (watched == m_scroll->viewport() && event->type() == QEvent::Resize))
        fitPage();
    return QWidget::eventFilter(watched, event);
}

void TimerScreen::fitPage()
{
    const int width = m_scroll->viewport()->width();
    // The page's height is asked for at the viewport's current width, as a word-wrapped layout
    // needs more height when narrower.
    const int height = m_page->heightForWidth(width);
    // The scroll bar shows or hides now: left to the scroll area, it would
    // in a queued call after the first paint, and the page would be laid out
    // and painted a second time at its narrower or wider width. The resize
    // this makes comes back here at the new width, where the answer holds.
    const bool scrolls = height > m_scroll->viewport()->height();
    const Qt::ScrollBarPolicy bar = scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (m_scroll->verticalScrollBarPolicy() != bar) {
        m_scroll->setVerticalScrollBarPolicy(bar);
        // When switching the bar narrowed or widened the viewport, its resize event calls fitPage
        // again at the new width, so this pass stops here.
        if (m_scroll->viewport()->width() != width)
            return;
    }
    // The page is never shorter than the viewport, so a short list still fills the visible area.
    m_page->resize(width, std::max(height, m_scroll->viewport()->height()));
    // A page too short to scroll near its end shows more rows straight away.
    if (height < m_scroll->viewport()->height() + kMoreRowsMargin)
        m_list->showMore();
}

void TimerScreen::scopeChanged()
{
    // Order matters: the fields are synced first so the snapshot compares the new project, task
    // and tags, and the ticker next so a rebuilt clock shows current seconds.
    syncRunningFields();
    syncTicker();
    m_follower.follow(m_scope);
    // The scope also changes for the sync status and lists the card does not show.
    rebuildCardIfChanged();
}

void TimerScreen::rebuildCardIfChanged()
{
    // The first call finds no card part and always builds one.
    if (!m_cardRest || m_cardShown != cardShownNow())
        rebuildCard();
}

TimerScreen::CardShown TimerScreen::cardShownNow() const
{
    // Everything the card's widgets show goes into this snapshot; today is included so the date
    // chip's "Today" label is rebuilt when the day changes.
    CardShown shown{.running = false,
                    .project = m_project,
                    .task = m_task,
                    .tags = {},
                    .manual = m_manual,
                    .busy = m_busy,
                    .manualDate = m_manualDate,
                    .manualStart = m_manualStart,
                    .manualEnd = m_manualEnd,
                    .today = userNowBy(m_now).date()};
    if (m_scope) {
        shown.running = m_scope->runningTimer().has_value();
        // Tags are resolved through the scope, so an id the scope cannot resolve is left out and a
        // changed tag changes the snapshot.
        for (const std::int64_t id : m_tagIds) {
            if (std::optional<Tag> tag = m_scope->tagById(id))
                shown.tags.push_back(std::move(*tag));
        }
    }
    return shown;
}

void TimerScreen::syncRunningFields()
{
    if (!m_scope)
        return;
    const std::optional<TimeEntry> &running = m_scope->runningTimer();
    if (!running) {
        // The card was showing an entry that has stopped, so the typed fields go back to an empty
        // description with the default project.
        if (m_shownEntryId) {
            m_description->clear();
            m_shownEntryId.reset();
            m_shownEntryStart.reset();
            m_project = m_scope->defaultProject();
            m_task.reset();
            m_tagIds.clear();
        }
        // One the scope no longer lists (deleted, or gone from the service) takes no new time.
        if (m_project && m_project->id > 0 && !m_scope->loading() && !m_scope->projectById(m_project->id)) {
            m_project.reset();
            m_task.reset();
        }
        if (!m_project)
            m_project = m_scope->defaultProject();
        return;
    }
    // Still the same entry: the card keeps what the user has typed and chosen since.
    if (m_shownEntryId == running->id)
        return;
    // The entry the card shows, synced: it keeps what the user typed and chose.
    if (m_shownEntryId && *m_shownEntryId < 0 && m_shownEntryStart == running->startedAt) {
        m_shownEntryId = running->id;
        return;
    }
    // A different running entry takes over the card's fields, and manual mode is switched off
    // since a timer runs.
    m_description->setText(running->description.value_or(QString()));
    // The project is looked up in the scope, so one the scope does not list leaves the card
    // without a project.
    m_project = m_scope->projectById(running->projectId);
    m_task = running->task;
    m_tagIds.clear();
    for (const Tag &tag : running->tags)
        m_tagIds.push_back(tag.id);
    m_shownEntryId = running->id;
    m_shownEntryStart = running->startedAt;
    m_manual = false;
}

void TimerScreen::syncTicker()
{
    // A copy, so the value read here cannot change under the later calls.
    const std::optional<TimeEntry> running = m_scope ? m_scope->runningTimer() : std::nullopt;
    if (!running) {
        m_ticker.stop();
        m_tickingEntryId.reset();
        m_elapsedSeconds = 0;
        return;
    }
    // The same entry already ticking keeps its timer, so the clock's phase is not reset on every
    // scope change.
    if (m_tickingEntryId == running->id && m_ticker.isActive())
        return;
    m_ticker.stop();
    m_tickingEntryId = running->id;
    // The elapsed time is counted from the entry's start to now; a start later than now counts as
    // 0.
    m_elapsedSeconds = std::max<std::int64_t>(0, running->startedAt.secsTo(Instant::fromMs(m_now())));
    m_ticker.start();
}

void TimerScreen::tick()
{
    // A tick after the timer has stopped but before syncTicker stops the ticker changes nothing.
    if (!m_scope || !m_scope->runningTimer())
        return;
    const std::int64_t elapsed =
        std::max<std::int64_t>(0, m_scope->runningTimer()->startedAt.secsTo(Instant::fromMs(m_now())));
    // Two ticks can fall in the same second; the label is only set when the number changes.
    if (elapsed == m_elapsedSeconds)
        return;
    m_elapsedSeconds = elapsed;
    // Only the clock changes from one second to the next.
    if (m_clock)
        m_clock->setText(formatClock(m_elapsedSeconds));
}

QWidget *TimerScreen::actionButton()
{
    const bool running = m_scope && m_scope->runningTimer();
    RoundActionButton *button = nullptr;
    // Manual mode is checked first, so an Add button shows whenever manual mode is on; otherwise a
    // running timer gives Stop and none gives Start.
    if (m_manual) {
        button = new RoundActionButton(colours::accent, Icon::add, m_busy, m_cardRest);
        button->setToolTip(QStringLiteral("Add time entry"));
        connect(button, &QAbstractButton::clicked, this, [this] { spawn(addManualEntry()); });
    } else if (running) {
        button = new RoundActionButton(colours::ink, Icon::stop, m_busy, m_cardRest);
        button->setToolTip(QStringLiteral("Stop timer"));
        connect(button, &QAbstractButton::clicked, this, [this] { spawn(toggleTimer()); });
    } else {
        button = new RoundActionButton(colours::accent, Icon::play, m_busy, m_cardRest);
        button->setToolTip(QStringLiteral("Start timer"));
        connect(button, &QAbstractButton::clicked, this, [this] { spawn(toggleTimer()); });
    }
    button->setEnabled(actionEnabled());
    button->setObjectName(QStringLiteral("timerAction"));
    button->setAccessibleName(button->toolTip());
    // Kept so setBusy can update this button in place instead of rebuilding the card.
    m_action = button;
    return button;
}

bool TimerScreen::actionEnabled() const
{
    if (m_busy)
        return false;
    // A manual entry needs a project and a span of at least 60 seconds; a shorter span leaves Add
    // inert.
    if (m_manual)
        return m_project && manualSeconds() >= 60;
    const bool running = m_scope && m_scope->runningTimer();
    // Stop is always available while a timer runs, but Start needs a project.
    return running || m_project;
}

void TimerScreen::showBusyInPlace()
{
    // The cast holds because actionButton stores only RoundActionButton objects, and setBusy
    // checks that this one belongs to the current card part.
    auto *button = static_cast<RoundActionButton *>(m_action.data());
    const bool enabled = actionEnabled();
    // The keys wait on the card while the button is inert, as in a rebuild;
    // disabled with them, it would pass them down Tab's order.
    if (!enabled && button->hasFocus()) {
        // The button's name is parked in m_cardKeys and the focus moves to the card part, where
        // the code below can find it again.
        m_cardKeys = button->objectName();
        m_cardRest->setFocus(Qt::OtherFocusReason);
    }
    button->setBusy(m_busy);
    button->setEnabled(enabled);
    // Focus returns only if it is still parked on the card part and parked for this very button.
    if (enabled && QApplication::focusWidget() == m_cardRest && m_cardKeys == button->objectName())
        button->setFocus(Qt::OtherFocusReason);
}

void TimerScreen::rebuildCard()
{
    // The old part leaves the layout before the new one shows, and showing it
    // lays the card out at once: no control is ever somewhere other than where
    // it is drawn, even for a click queued behind the rebuild. The new part is
    // built hidden and shown whole, so no frame shows it half built.
    // The control that had the keys hands them to its namesake in the new part
    // (held on the part itself while that one is inert, as Start is while busy).
    QWidget *old = m_cardRest;
    QString keys;
    // With the focus on the old part itself, the parked name is carried over; with it on a control
    // inside, that control's name is.
    if (QWidget *focused = QApplication::focusWidget(); old && focused == old)
        keys = m_cardKeys;
    else if (old && old->isAncestorOf(focused))
        keys = focused->objectName();
    if (old) {
        // Parked on the card: a hidden control would pass the keys down Tab's order.
        if (!keys.isEmpty())
            m_cardBody->setFocus(Qt::OtherFocusReason);
        m_cardLayout->removeWidget(old);
        retire(old);
    }
    // The snapshot is taken before building, so later comparisons are made against what this build
    // shows.
    m_cardShown = cardShownNow();
    m_cardRest = new QWidget(m_cardBody);
    auto *restLayout = new QVBoxLayout(m_cardRest);
    restLayout->setContentsMargins(0, 0, 0, 0);
    restLayout->setSpacing(10);
    // Only timer mode sets a new clock label below; manual mode leaves it null for tick to skip.
    m_clock = nullptr;
    const bool running = m_scope && m_scope->runningTimer();
    // The description box outlives the rebuild with its text and focus; only its placeholder
    // follows the mode.
    m_description->setPlaceholderText(m_manual ? QStringLiteral("What did you work on?")
                                               : QStringLiteral("Add a description"));

    auto *pickers = new QWidget(m_cardRest);
    auto *flow = new FlowLayout(pickers, 8, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    // The project can be changed in manual mode or when no timer runs; a running entry's project
    // is fixed here.
    auto *projectButton = new ProjectButton(m_project, m_manual || !running, pickers);
    projectButton->setObjectName(QStringLiteral("projectButton"));
    connect(projectButton, &QAbstractButton::clicked, this, [this, projectButton] { openProjectMenu(projectButton); });
    flow->addWidget(projectButton);
    std::optional<QString> taskName;
    if (m_task)
        taskName = m_task->name;
    PickerChip *taskChip = nullptr;
    // The task chip has an action only when a project is chosen; otherwise its tooltip asks for a
    // project first.
    if (m_project)
        taskChip = new PickerChip(
            Icon::task, taskName, QStringLiteral("Task"), QStringLiteral("Choose a task (optional)"),
            [this] { spawn(pickTask()); }, {}, pickers);
    else
        taskChip = new PickerChip(Icon::task, taskName, QStringLiteral("Task"),
                                  QStringLiteral("Choose a project first"), {}, {}, pickers);
    taskChip->setObjectName(QStringLiteral("taskChip"));
    flow->addWidget(taskChip);
    std::vector<QWidget *> tagChips;
    if (m_scope) {
        // Tag ids the scope cannot resolve get no chip.
        for (const std::int64_t id : m_tagIds) {
            if (const std::optional<Tag> tag = m_scope->tagById(id))
                tagChips.push_back(new TagChip(*tag));
        }
    }
    auto *tagsChip = new PickerChip(
        Icon::tag, std::nullopt, QStringLiteral("Tags"), QStringLiteral("Choose tags (optional)"),
        [this] { spawn(pickTags()); }, std::move(tagChips), pickers);
    tagsChip->setObjectName(QStringLiteral("tagsChip"));
    flow->addWidget(tagsChip);
    restLayout->addWidget(pickers);
    // Tab visits the controls in this order, with the manual chips, the mode switch and the action
    // button appended below.
    QList<QWidget *> readingOrder{m_description, projectButton, taskChip, tagsChip};

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    if (m_manual) {
        // The date chip reads "Today" when the manual date is today's date, and the day and short
        // month name otherwise.
        const bool today = m_manualDate == userNowBy(m_now).date();
        auto *dateChip = new PickerChip(
            Icon::calendar,
            today ? QStringLiteral("Today") : formatDatePattern(u"d MMM", WallClock::fromDate(m_manualDate)),
            QStringLiteral("Date"), QStringLiteral("Date"), [this] { pickTimes(EntryTimePart::date); }, {}, m_cardRest);
        dateChip->setObjectName(QStringLiteral("dateChip"));
        auto *startChip = new PickerChip(
            Icon::clock, formatClockTime(m_manualStart.hour(), m_manualStart.minute()), QStringLiteral("Start"),
            QStringLiteral("Start"), [this] { pickTimes(EntryTimePart::start); }, {}, m_cardRest);
        startChip->setObjectName(QStringLiteral("startChip"));
        auto *endChip = new PickerChip(
            Icon::clock, formatClockTime(m_manualEnd.hour(), m_manualEnd.minute()), QStringLiteral("End"),
            QStringLiteral("End"), [this] { pickTimes(EntryTimePart::end); }, {}, m_cardRest);
        endChip->setObjectName(QStringLiteral("endChip"));
        // The duration label comes from manualSeconds, so it matches the span checked by
        // actionEnabled.
        QLabel *duration =
            plainLabel(formatDurationHm(manualSeconds()), appFont(18, QFont::DemiBold), colours::ink, m_cardRest);
        duration->setObjectName(QStringLiteral("manualDuration"));
        readingOrder << dateChip << startChip << endChip;
        bottom->addWidget(dateChip);
        bottom->addWidget(startChip);
        bottom->addWidget(plainLabel(QStringLiteral("–"), appFont(14), colours::secondaryText, m_cardRest));
        bottom->addWidget(endChip);
        bottom->addStretch();
        bottom->addWidget(duration);
    } else {
        m_clock = plainLabel(formatClock(m_elapsedSeconds), appFont(30, QFont::DemiBold), colours::ink, m_cardRest);
        m_clock->setObjectName(QStringLiteral("timerClock"));
        bottom->addWidget(m_clock);
        bottom->addStretch();
    }
    SquareIconButton *mode = nullptr;
    // In manual mode the switch leads back to the timer; with a timer running it is inert and its
    // tooltip says why; otherwise it leads to manual mode.
    if (m_manual)
        mode = new SquareIconButton(
            Icon::timer, QStringLiteral("Switch to timer mode"), [this] { setManual(false); }, true, m_cardRest);
    else if (running)
        mode = new SquareIconButton(Icon::edit, QStringLiteral("Stop the timer to add time manually"), {}, false,
                                    m_cardRest);
    else
        mode = new SquareIconButton(
            Icon::edit, QStringLiteral("Switch to manual mode"), [this] { setManual(true); }, false, m_cardRest);
    mode->setObjectName(QStringLiteral("modeSwitch"));
    bottom->addWidget(mode);
    // actionButton stores the new button in m_action for in-place busy updates.
    QWidget *action = actionButton();
    bottom->addWidget(action);
    restLayout->addLayout(bottom);
    // The part is still hidden here, so it is shown only after the tab order is set.
    m_cardLayout->addWidget(m_cardRest);
    // Added last to the window, the part would otherwise come after the list in Tab's order.
    readingOrder << mode << action;
    setTabOrderAsRead(readingOrder);
    m_cardRest->show();
    // The page follows the card's new height now, not on a later pass.
    fitPage();
    if (!keys.isEmpty()) {
        // The heir is found by object name; each control in the part gets its own name above, such
        // as taskChip or timerAction.
        QWidget *heir = m_cardRest->findChild<QWidget *>(keys);
        m_cardKeys = keys;
        // An inert heir, such as Start while busy, gets no focus; the part holds the focus and
        // m_cardKeys keeps the name for showBusyInPlace.
        if (heir && heir->isEnabled())
            heir->setFocus(Qt::OtherFocusReason);
        else
            m_cardRest->setFocus(Qt::OtherFocusReason);
    }
}

void TimerScreen::setBusy(bool busy)
{
    m_busy = busy;
    // Only the action button shows the busy state: it changes in place.
    CardShown held = m_cardShown;
    held.busy = busy;
    // The button must belong to the current card part, or an in-place update would touch a retired
    // one.
    if (m_cardRest && m_action && m_action->parent() == m_cardRest && held == cardShownNow()) {
        m_cardShown = held;
        showBusyInPlace();
    } else {
        rebuildCard();
    }
    // Only the end of a busy spell starts a queued continue.
    if (busy || !m_queuedContinue)
        return;
    // Out of the ending action's call, which still holds the busy view.
    QTimer::singleShot(0, this, [this] {
        if (m_busy || !m_queuedContinue)
            return;
        // The queue is emptied before continueEntry runs, so a continue it queues anew is not
        // wiped out.
        TimeEntry entry = std::move(*m_queuedContinue);
        m_queuedContinue.reset();
        spawn(continueEntry(std::move(entry)));
    });
}

void TimerScreen::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    m_errorText->setText(m_error.value_or(QString()));
    // The line shows for any value, including an empty message, and hides only for none.
    m_errorLine->setVisible(m_error.has_value());
}

void TimerScreen::resetManualTimes()
{
    // Example: at 14:20 the manual entry covers 13:20 to 14:20; the date comes from the hour
    // before, so at 00:30 it is the previous day.
    const WallClock now = userNowBy(m_now);
    const WallClock hourAgo = now.addSecs(-3600);
    m_manualDate = hourAgo.date();
    m_manualStart = QTime(hourAgo.hour(), hourAgo.minute());
    m_manualEnd = QTime(now.hour(), now.minute());
}

void TimerScreen::setManualDate(QDate date)
{
    m_manualDate = date;
    rebuildCard();
}

void TimerScreen::setManualStart(QTime time)
{
    // Seconds and milliseconds are dropped, so the chips and manualSeconds work in whole minutes.
    m_manualStart = QTime(time.hour(), time.minute());
    rebuildCard();
}

void TimerScreen::setManualEnd(QTime time)
{
    m_manualEnd = QTime(time.hour(), time.minute());
    rebuildCard();
}

std::int64_t TimerScreen::manualSeconds() const
{
    const WallClock start = WallClock::fromDateTime(m_manualDate, m_manualStart);
    // Both ends are on the manual date, and the end passes through endAfter with the start before
    // the span is taken in milliseconds and divided into whole seconds.
    return start.msTo(endAfter(start, WallClock::fromDateTime(m_manualDate, m_manualEnd))) / 1000;
}

void TimerScreen::setManual(bool on)
{
    // Manual mode is refused while a timer runs, which matches the inert mode switch.
    if (on && m_scope && m_scope->runningTimer())
        return;
    m_manual = on;
    rebuildCard();
}

void TimerScreen::chooseProject(const Project &project)
{
    // A task belongs to one project, so it is cleared when the project changes and kept when the
    // same one is picked again.
    if (!m_project || m_project->id != project.id)
        m_task.reset();
    m_project = project;
    // The choice is stored as the last selected project without waiting for it.
    if (m_scope)
        spawn(m_scope->setLastSelectedProject(project.id));
    rebuildCard();
}

void TimerScreen::openProjectMenu(QWidget *anchor)
{
    if (!m_scope)
        return;
    QPointer<TimerScreen> self(this);
    // The menu lists the scope's active projects with the default project's id, and reaches the
    // screen only through the guarded pointer.
    QMenu *menu = projectMenu(
        m_scope->activeProjects(), m_scope->defaultProjectId(),
        [self](const Project &project) {
            if (self)
                self->chooseProject(project);
        },
        this);
    popupMenu(menu, anchor);
}

void TimerScreen::descriptionEdited(const QString &text)
{
    // Only a running entry's description is sent as it is typed; otherwise the text is read when
    // the entry is started or added.
    if (!m_scope || !m_scope->runningTimer())
        return;
    m_pendingDescription = text;
    m_debounce.start();
}

QCoro::Task<> TimerScreen::sendDescription(QString text)
{
    QPointer<WorkspaceScope> scope = m_scope;
    if (!scope)
        co_return;
    std::optional<QString> sent;
    // An empty box sends no description, clearing the running entry's one.
    if (!text.isEmpty())
        sent = text;
    std::function<QCoro::Task<>()> action = [scope, sent] { return scope->updateRunningTimerDescription(sent); };
    // errorView has no busy state, so typing never disables the action button.
    auto sending = runBusy(this, errorView(), std::move(action));
    co_await sending;
}

BusyView TimerScreen::busyView()
{
    return BusyView{[this](bool busy) { setBusy(busy); }, [this](const QString &message) { setError(message); }};
}

BusyView TimerScreen::errorView()
{
    return BusyView{{}, [this](const QString &message) { setError(message); }};
}

QCoro::Task<> TimerScreen::toggleTimer()
{
    // A second click during a running action is ignored.
    if (m_busy || !m_scope)
        co_return;
    QPointer<TimerScreen> self(this);
    QPointer<WorkspaceScope> scope = m_scope;
    const bool running = scope->runningTimer().has_value();
    // Starting needs a project; stopping does not.
    if (!running && !m_project)
        co_return;
    setError(std::nullopt);
    std::function<QCoro::Task<>()> action;
    if (running) {
        // A description edit still waiting is not sent: a late answer must
        // not bring the stopped entry back.
        m_debounce.stop();
        // The work runs in static functions with guarded pointers, since the screen or scope may
        // be gone before the coroutine resumes.
        action = [self, scope] { return stopRunning(self, scope); };
    } else {
        std::optional<std::int64_t> taskId;
        if (m_task)
            taskId = m_task->id;
        // The description, project, tags and task are copied now, so edits during the start do not
        // change what is sent.
        action = [scope, description = trimmedOrNone(m_description->text()), projectId = m_project->id,
                  tagIds = m_tagIds, taskId] { return startNew(scope, description, projectId, tagIds, taskId); };
    }
    auto acting = runBusy(this, busyView(), std::move(action));
    co_await acting;
}

QCoro::Task<> TimerScreen::stopRunning(QPointer<TimerScreen> self, QPointer<WorkspaceScope> scope)
{
    auto stopping = liveScope(scope).stopTimer();
    co_await stopping;
    // After a stop the card goes back to the default project.
    if (self && scope)
        self->m_project = scope->defaultProject();
}

QCoro::Task<> TimerScreen::startNew(QPointer<WorkspaceScope> scope, std::optional<QString> description,
                                    std::int64_t projectId, std::vector<std::int64_t> tagIds,
                                    std::optional<std::int64_t> taskId)
{
    auto starting = liveScope(scope).startTimer(std::move(description), projectId, std::move(tagIds), taskId);
    co_await starting;
    if (scope)
        spawn(scope->setLastSelectedProject(projectId));
}

QCoro::Task<> TimerScreen::continueEntry(TimeEntry entry)
{
    if (!m_scope)
        co_return;
    // A row stays pressable while the card's action runs: its click acts
    // once that has ended (the last one, when several wait).
    if (m_busy) {
        m_queuedContinue = std::move(entry);
        co_return;
    }
    QPointer<WorkspaceScope> scope = m_scope;
    // Continuing always runs a timer, so manual mode is left first.
    m_manual = false;
    setError(std::nullopt);
    // The running entry gets its last edit before it is stopped.
    std::optional<std::optional<QString>> lastEdit;
    // An active debounce means an edit not yet sent; it is sent ahead of the continue instead of
    // on its timer.
    if (scope->runningTimer() && m_debounce.isActive()) {
        m_debounce.stop();
        lastEdit = trimmedOrNone(m_description->text());
    }
    // The outer optional says whether to send at all; an empty inner value clears the description.
    std::function<QCoro::Task<>()> action = [scope, entry, lastEdit] { return continueIn(scope, entry, lastEdit); };
    auto acting = runBusy(this, busyView(), std::move(action));
    co_await acting;
}

QCoro::Task<> TimerScreen::continueIn(QPointer<WorkspaceScope> scope, TimeEntry entry,
                                      std::optional<std::optional<QString>> lastEdit)
{
    if (lastEdit) {
        auto sending = liveScope(scope).updateRunningTimerDescription(*lastEdit);
        co_await sending;
    }
    const std::int64_t projectId = entry.projectId;
    auto continuing = liveScope(scope).continueEntry(std::move(entry));
    co_await continuing;
    if (scope)
        spawn(scope->setLastSelectedProject(projectId));
}

QCoro::Task<> TimerScreen::addManualEntry()
{
    if (m_busy || !m_scope || !m_project)
        co_return;
    QPointer<TimerScreen> self(this);
    QPointer<WorkspaceScope> scope = m_scope;
    setError(std::nullopt);
    const WallClock start = WallClock::fromDateTime(m_manualDate, m_manualStart);
    // The end goes through endAfter with the start, the same way manualSeconds measures the span.
    const WallClock end = endAfter(start, WallClock::fromDateTime(m_manualDate, m_manualEnd));
    std::optional<std::int64_t> taskId;
    if (m_task)
        taskId = m_task->id;
    const std::int64_t projectId = m_project->id;
    // All fields are read at the click, so changes made while the entry is created are not part of
    // it.
    const TimeEntryFields fields = TimeEntryFields{}
                                       .withDescription(trimmedOrNone(m_description->text()))
                                       .withStartedAt(fromUserTime(start))
                                       .withEndedAt(fromUserTime(end))
                                       .withProjectId(projectId)
                                       .withTaskId(taskId)
                                       .withTagIds(m_tagIds);
    std::function<QCoro::Task<>()> action = [self, scope, fields] { return addEntry(self, scope, fields); };
    auto acting = runBusy(this, busyView(), std::move(action));
    co_await acting;
}

QCoro::Task<> TimerScreen::addEntry(QPointer<TimerScreen> self, QPointer<WorkspaceScope> scope, TimeEntryFields fields)
{
    const std::int64_t projectId = fields.projectId;
    auto creating = liveScope(scope).createTimeEntry(std::move(fields));
    co_await creating;
    if (self && scope) {
        spawn(scope->setLastSelectedProject(projectId));
        // Ready for the next one; after a failure every value stays as entered.
        self->m_description->clear();
        self->m_task.reset();
        self->m_tagIds.clear();
        self->resetManualTimes();
    }
}

QCoro::Task<> TimerScreen::pickTask()
{
    if (!m_project)
        co_return;
    QPointer<TimerScreen> self(this);
    QPointer<WorkspaceScope> scope = m_scope;
    std::optional<std::int64_t> selected;
    if (m_task)
        selected = m_task->id;
    // The screen may be gone after the picker closes, which the guarded pointer below checks.
    const auto chosen = co_await pickEntryTask(this, scope, m_project->id, selected);
    if (!self || !chosen)
        co_return;
    m_task = *chosen;
    rebuildCard();
    // A task made in the picker may have synced while it was open.
    m_follower.follow(m_scope);
    if (!scope || !scope->runningTimer())
        co_return;
    std::optional<std::int64_t> taskId;
    if (m_task)
        taskId = m_task->id;
    std::function<QCoro::Task<>()> action = [scope, taskId] {
        // Only the task goes to the running entry here; the tags argument is left empty.
        return scope->updateRunningTimerTaskAndTags(std::nullopt, taskId, true);
    };
    auto sending = runBusy(this, errorView(), std::move(action));
    co_await sending;
}

QCoro::Task<> TimerScreen::pickTags()
{
    QPointer<TimerScreen> self(this);
    QPointer<WorkspaceScope> scope = m_scope;
    const auto chosen = co_await pickEntryTags(this, scope, m_tagIds);
    if (!self || !chosen)
        co_return;
    // The chosen ids replace the card's tag list, which the rebuild then shows.
    m_tagIds = *chosen;
    rebuildCard();
    // A tag made in the picker may have synced while it was open: the card
    // shows it, and sends it, under the service's id.
    m_follower.follow(m_scope);
    if (!scope || !scope->runningTimer())
        co_return;
    std::function<QCoro::Task<>()> action = [scope, tagIds = m_tagIds] {
        // The whole tag list the card now holds is sent to the running entry.
        return scope->updateRunningTimerTaskAndTags(tagIds);
    };
    auto sending = runBusy(this, errorView(), std::move(action));
    co_await sending;
}

void TimerScreen::pickTimes(EntryTimePart part)
{
    // Each setter rebuilds the card, so the chips and the duration show the new value at once.
    EntryTimeSetters setters{[this](QDate date) { setManualDate(date); }, [this](QTime time) { setManualStart(time); },
                             [this](QTime time) { setManualEnd(time); }};
    spawn(pickEntryTimePart(this, m_now, TypedEntryTimes{m_manualDate, m_manualStart, m_manualEnd}, part,
                            std::move(setters)));
}

QWidget *createTimeTrackerScreen(const HomeContext &context, QWidget *parent)
{
    // The page uses the user-time clock for its elapsed seconds, today's date and the manual
    // times.
    return new TimerScreen(context.scope, userTimeClock(), parent);
}

} // namespace corvane
