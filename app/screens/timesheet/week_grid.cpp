/*
 * Shows one week as rows of project and task, each with seven day cells and a total, above a
 * footer of day totals. WeekGrid::refresh reads entries and projects from the workspace scope,
 * maps ids made offline to their current ids, builds the model with buildWeekGrid, rebuilds the
 * labels and reuses GridCell widgets matched by cellId, then relayout places everything through
 * Table::place. A GridCell is a line edit in editable mode or a painted cell otherwise. An edit is
 * committed on Enter or on focus loss through WeekGrid::commitCell, which plans the change with
 * planCellEdit and then deletes, resizes or creates an entry, or shows a list or a notice.
 * Negative ids are asked of the sync feed in the background, and the grid refreshes when an answer
 * changes something.
 */
#include "screens/timesheet/week_grid.h"

#include "api/api_exception.h"
#include "screens/entry/overlap_prompt.h"
#include "screens/timesheet/grid_dialogs.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "widgets/button_look.h"
#include "widgets/confirm_dialog.h"
#include "widgets/elided_label.h"
#include "widgets/flow_layout.h"
#include "widgets/focus_ring.h"
#include "widgets/hex_colour.h"
#include "widgets/icons.h"
#include "widgets/plain_label.h"
#include "widgets/project_label.h"
#include "widgets/surface_card.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Fixed pixel sizes: the total column's width, the header row's height, and the height of each
// body row and of the footer row of totals.
constexpr int kTotalColumn = 76;
constexpr int kHeaderHeight = 44;
constexpr int kRowHeight = 52;

// Object name of a cell and its key in m_cells. For project 12, no task and day 3 it gives
// "cell:12:null:3". refresh and followCurrentIds match reused cells by this key, so two cells that
// share it collide.
QString cellId(const RowKey &row, int day)
{
    return QStringLiteral("cell:%1:%2:%3")
        .arg(row.projectId)
        .arg(row.taskId ? QString::number(*row.taskId) : QStringLiteral("null"))
        .arg(day);
}

// The light accent at the given alpha; DaysBlock paints the today column's header and footer at 1
// and its body at 0.45.
QColor todayTint(double opacity)
{
    QColor c = colour(colours::lightAccent);
    c.setAlphaF(opacity);
    return c;
}

// A line of the row's name, cut with an ellipsis (the whole text its tooltip)
// when the column is too narrow.
ElidedLabel *rowNameLine(const QString &text, const QFont &font, QRgb ink, QWidget *parent)
{
    auto *l = new ElidedLabel(QString(), parent);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour(ink));
    l->setPalette(p);
    l->setFullText(text);
    return l;
}

// The project's dot, its name (muted when completed) and the task below.
QWidget *rowName(const WeekGrid::Row &row, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("rowName"));
    auto *layout = new QHBoxLayout(w);
    layout->setContentsMargins(14, 6, 8, 6);
    layout->setSpacing(8);
    layout->addWidget(new ProjectDot(colorFromHex(row.project.color), 8, w), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    const bool done = row.project.isCompleted;
    QLabel *name = rowNameLine(row.project.name, appFont(13.5, QFont::Medium), done ? colours::hint : colours::ink, w);
    name->setObjectName(QStringLiteral("rowProject"));
    // A row without a task reads "No task" here, and a completed project adds " · completed" to
    // this second line.
    QString second = row.key.taskName.value_or(QStringLiteral("No task"));
    if (done)
        second += QStringLiteral(" · completed");
    QLabel *task = rowNameLine(second, appFont(12), colours::secondaryText, w);
    task->setObjectName(QStringLiteral("rowTask"));
    texts->addWidget(name);
    texts->addWidget(task);
    layout->addLayout(texts, 1);
    return w;
}

} // namespace

// ---- Cell --------------------------------------------------------------------

GridCell::GridCell(WeekGrid &grid, RowKey row, int day, QWidget *parent)
    : QFrame(parent), m_grid(grid), m_row(std::move(row)), m_day(day)
{
    // The name tracks the row key, so the same key and day always give the same cell name.
    setObjectName(cellId(m_row, day));
    setFocusPolicy(Qt::StrongFocus);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("cellField"));
    m_edit->setFrame(false);
    m_edit->setAlignment(Qt::AlignCenter);
    m_edit->setFont(appFont(13.5));
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    m_edit->setTextMargins(0, 0, 0, 0);
    // The edit's key and focus events pass through eventFilter to handleKey and commit.
    m_edit->installEventFilter(this);
    // Focusing the cell focuses its edit; setContent clears this proxy in the modes without an
    // edit.
    setFocusProxy(m_edit);
}

// Used when an offline id gets its current id: the object name is renamed with it, so it keeps
// matching the cell's key in m_cells.
void GridCell::setRow(RowKey row)
{
    if (row == m_row)
        return;
    m_row = std::move(row);
    setObjectName(cellId(m_row, m_day));
}

// Outside editable mode the edit is hidden, so the text last set by setContent stands for the
// cell.
QString GridCell::text() const
{
    return m_mode == Mode::editable ? m_edit->text() : m_shown;
}

// Applies one refresh's content to the cell. Without a mode change, the edit's text is replaced
// only when the edit lacks focus, no commit is running and the text differs. A refresh that
// arrives while the user types or while a save is pending therefore leaves the typed text alone.
void GridCell::setContent(Mode mode, QString shown, int entryCount, const QString &spokenLabel, bool today)
{
    const bool modeChanged = mode != m_mode;
    m_mode = mode;
    m_shown = std::move(shown);
    m_today = today;
    m_edit->setVisible(mode == Mode::editable);
    // Without an edit the frame itself takes focus, and its keys then reach handleKey through
    // keyPressEvent.
    setFocusProxy(mode == Mode::editable ? m_edit : nullptr);
    if (mode == Mode::editable) {
        m_edit->setAccessibleName(spokenLabel);
        setToolTip({});
        setAccessibleName(spokenLabel);
    } else {
        setToolTip(mode == Mode::readOnly
                       ? QStringLiteral("Completed project")
                       : QStringLiteral("%1 entries: click to edit them one by one").arg(entryCount));
        setAccessibleName(m_shown.isEmpty() ? spokenLabel : m_shown);
    }
    if (modeChanged || (!m_edit->hasFocus() && !m_busy && m_edit->text() != m_shown))
        showShown(false);
    update();
}

void GridCell::focusCell()
{
    if (m_mode == Mode::editable) {
        m_edit->setFocus(Qt::OtherFocusReason);
        m_edit->selectAll();
    } else {
        setFocus(Qt::OtherFocusReason);
    }
}

// Puts the last shown value back into the edit, dropping whatever was typed.
void GridCell::showShown(bool select)
{
    m_edit->setText(m_shown);
    if (select)
        m_edit->selectAll();
    else
        m_edit->setCursorPosition(0); // show the text from its start
}

// Skips the commit while the grid is being destroyed, while a commit runs, outside editable mode,
// and when the trimmed text equals the shown text. For example, "1h " against a shown "1h" is no
// change.
void GridCell::commit()
{
    if (m_grid.closing() || m_busy || m_mode != Mode::editable || m_edit->text().trimmed() == m_shown)
        return;
    spawn(runCommit(m_edit->text()));
}

// The cell can be deleted while the grid saves (a refresh may drop it), so self is checked after
// the await. m_busy blocks a second commit and keeps setContent from overwriting the edit until
// the save ends.
QCoro::Task<> GridCell::runCommit(QString text)
{
    QPointer<GridCell> self(this);
    m_busy = true;
    bool stands = false;
    try {
        stands = co_await m_grid.commitCell(m_row, m_day, std::move(text));
    } catch (...) {
        // On an exception the busy flag is cleared, if the cell still exists, before the exception
        // goes on.
        if (self)
            self->m_busy = false;
        throw;
    }
    if (!self)
        co_return;
    m_busy = false;
    // A value that did not stand is replaced at once by the shown text, selected if the edit has
    // focus.
    if (!stands)
        showShown(m_edit->hasFocus());
    // After the events already queued, the shown value is put back again; the timer is bound to
    // this cell, so it does not fire if the cell is deleted first.
    QTimer::singleShot(0, this, [this] { showShown(m_edit->hasFocus()); });
}

// Returns true when the key was used. Cells without an edit (read-only or listing) open their
// entry list on Enter or Space. Editable cells revert on Esc and commit on Enter. Arrows and Tab
// move through moveFrom.
bool GridCell::handleKey(QKeyEvent *event)
{
    const bool lists = m_mode != Mode::editable;
    switch (event->key()) {
    case Qt::Key_Escape:
        if (lists)
            return false;
        showShown(true);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (lists)
            m_grid.openList(m_row, m_day);
        else
            commit();
        return true;
    case Qt::Key_Space:
        if (!lists)
            return false;
        m_grid.openList(m_row, m_day);
        return true;
    case Qt::Key_Up:
        m_grid.moveFrom(*this, -1, 0);
        return true;
    case Qt::Key_Down:
        m_grid.moveFrom(*this, 1, 0);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const bool left = event->key() == Qt::Key_Left;
        if (!lists) {
            const QString t = m_edit->text();
            const bool allSelected = m_edit->hasSelectedText() && m_edit->selectedText() == t;
            // Left and Right move to another day only when the whole text is selected or the
            // cursor sits at that end. For example, "1:30" with the cursor at 4 moves right on
            // Right, but edits the text when the cursor is at 2.
            const bool atEdge = !m_edit->hasSelectedText() && m_edit->cursorPosition() == (left ? 0 : t.size());
            if (!allSelected && !atEdge)
                return false;
        }
        m_grid.moveFrom(*this, 0, left ? -1 : 1);
        return true;
    }
    case Qt::Key_Tab: // the next position in reading order; past the last cell, what follows the grid
        // A false result, when there is no next cell, leaves Tab to the normal focus chain.
        return m_grid.moveFrom(*this, 0, 7);
    case Qt::Key_Backtab:
        return m_grid.moveFrom(*this, 0, -7);
    default:
        return false;
    }
}

namespace {

// The keys come back to a cell with its window or from a popup: the grid
// stays where the user scrolled it meanwhile.
bool bringsIntoSight(const QEvent *event)
{
    const Qt::FocusReason reason = static_cast<const QFocusEvent *>(event)->reason();
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

} // namespace

// Events of the cell's own edit: keys go to handleKey, focus in repaints the focus ring and may
// scroll the cell into view, and focus out commits.
bool GridCell::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent *>(event)))
            return true;
        if (event->type() == QEvent::FocusIn) {
            update();
            if (bringsIntoSight(event))
                m_grid.showCell(*this);
            // Select-all is deferred so that it follows the edit's own handling of the focus or
            // click that brought focus in.
            QTimer::singleShot(0, m_edit, [edit = m_edit] {
                if (edit->hasFocus())
                    edit->selectAll();
            });
        }
        if (event->type() == QEvent::FocusOut) {
            update();
            commit();
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Reached when the frame itself holds focus, that is in read-only and listing modes.
void GridCell::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QFrame::keyPressEvent(event);
}

void GridCell::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    update();
    if (bringsIntoSight(event))
        m_grid.showCell(*this);
}

void GridCell::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    update();
}

// The edit sits 5 px in from the sides and 11 px from the top and bottom, inside the rounded box
// that paintEvent draws.
void GridCell::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    m_edit->setGeometry(rect().adjusted(5, 11, -5, -11));
    // Narrow columns take a smaller figure so "10h 30m" still fits.
    m_edit->setFont(appFont(width() < 80 ? 12 : 13.5));
}

// An editable cell focuses and selects its edit. Other cells take focus themselves, and a listing
// cell also opens its entry list.
void GridCell::mousePressEvent(QMouseEvent *event)
{
    QFrame::mousePressEvent(event);
    if (m_mode == Mode::editable) {
        focusCell();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    if (m_mode == Mode::listing)
        m_grid.openList(m_row, m_day);
}

// Draws the cell's rounded box with an accent ring while it or its edit has focus. Read-only cells
// are pale; in the today column the box is transparent, so the DaysBlock tint beneath shows
// through.
void GridCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(3.5, 8.5, -3.5, -8.5);
    QColor fill = m_mode == Mode::readOnly ? colour(colours::pale) : colour(colours::surface);
    if (m_today && m_mode != Mode::readOnly)
        fill = QColor(255, 255, 255, 0);
    const bool focused = m_edit->hasFocus() || hasFocus();
    p.setPen(QPen(focused ? colour(colours::accent) : colour(colours::border), focused ? 1.5 : 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 6, 6);
    if (m_mode == Mode::editable)
        return;
    // Only non-editable cells draw their text. A listing cell lifts it by 6 px to make room for
    // the dots, and text too wide for the box is cut with an ellipsis.
    p.setFont(appFont(width() < 80 ? 12 : 13.5, m_mode == Mode::listing ? QFont::Medium : QFont::Normal));
    p.setPen(colour(m_mode == Mode::readOnly ? colours::hint : colours::ink));
    p.drawText(box.adjusted(2, 0, -2, m_mode == Mode::listing ? -6 : 0), Qt::AlignCenter,
               p.fontMetrics().elidedText(m_shown, Qt::ElideRight, int(box.width()) - 4));
    if (m_mode == Mode::listing) {
        // The "more" marker: three small dots at the foot.
        p.setPen(Qt::NoPen);
        p.setBrush(colour(colours::hint));
        const double cx = box.center().x();
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(QPointF(cx + i * 5, box.bottom() - 5), 1.3, 1.3);
    }
}

// ---- Table -------------------------------------------------------------------

// The name column beside a sideways scrolling block of day and total columns.
class WeekGrid::Table : public QWidget {
public:
    // Set by WeekGrid to relayout; called only when the width changes, since place sets the height
    // itself.
    std::function<void()> onResize;

    explicit Table(QWidget *parent) : QWidget(parent)
    {
        m_names = new QWidget(this);
        m_scroll = new QScrollArea(this);
        m_scroll->setObjectName(QStringLiteral("gridDaysScroll"));
        // The cells take the keys, and scroll into view as they do.
        m_scroll->setFocusPolicy(Qt::NoFocus);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The days block is not stretched to the viewport: place gives it a fixed size, so it
        // scrolls sideways once it is wider.
        m_scroll->setWidgetResizable(false);
        m_days = new DaysBlock;
        m_scroll->setWidget(m_days);
        m_scroll->viewport()->setAutoFillBackground(false);
        m_days->setAutoFillBackground(false);
    }

    // Background of the day and total columns: the today tint behind column today (0 to 6), plus a
    // horizontal line at every row edge from the header's bottom to the footer's top.
    struct DaysBlock : public QWidget {
        std::optional<int> today;
        double dayWidth = 62;
        int rows = 0;
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            // Top of the footer row. With 3 rows it is 44 + 3 × 52 = 200, and the footer below it
            // gets the full tint.
            const int bottom = kHeaderHeight + rows * kRowHeight;
            if (today) {
                const QRectF col(*today * dayWidth, 0, dayWidth, height());
                p.fillRect(QRectF(col.x(), 0, col.width(), kHeaderHeight), todayTint(1));
                p.fillRect(QRectF(col.x(), kHeaderHeight, col.width(), rows * kRowHeight), todayTint(0.45));
                p.fillRect(QRectF(col.x(), bottom, col.width(), kRowHeight), todayTint(1));
            }
            p.setPen(colour(colours::border));
            for (int r = 0; r <= rows; ++r)
                p.drawLine(
                    QLineF(0, kHeaderHeight + r * kRowHeight - 0.5, width(), kHeaderHeight + r * kRowHeight - 0.5));
        }
    };

    QWidget *names() const { return m_names; }
    DaysBlock *days() const { return m_days; }
    QScrollArea *scroll() const { return m_scroll; }

    // Sizes both columns for a table of this width and row count. At width 600 the name column is
    // 130, a day is 62 (clamped), so the block is 7 × 62 + 76 = 510, wider than 470. It then
    // scrolls sideways, and the scroll bar's height is added below. The height covers the header,
    // the rows and the footer: 3 rows give 44 + 4 × 52 = 252.
    void place(int width, int rows)
    {
        const int nameW = nameColumnWidth(width);
        const double dayW = dayColumnWidth(width);
        const int blockW = int(std::ceil(7 * dayW)) + kTotalColumn;
        const int height = kHeaderHeight + (rows + 1) * kRowHeight;
        const bool sideways = blockW > width - nameW;
        const int bar = sideways ? m_scroll->horizontalScrollBar()->sizeHint().height() : 0;
        m_days->rows = rows;
        m_days->dayWidth = dayW;
        m_days->setFixedSize(blockW, height);
        m_names->setGeometry(0, 0, nameW, height);
        m_scroll->setGeometry(nameW, 0, width - nameW, height + bar);
        setFixedHeight(height + bar);
    }

    // Calls onResize only when the width changed.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (onResize && event->oldSize().width() != event->size().width())
            onResize();
    }

    // Draws the name column's row lines at the same heights as DaysBlock, plus the vertical
    // divider at its right edge.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(colour(colours::border));
        const int rows = m_days->rows;
        for (int r = 0; r <= rows; ++r)
            p.drawLine(QLineF(0, kHeaderHeight + r * kRowHeight - 0.5, m_names->width(),
                              kHeaderHeight + r * kRowHeight - 0.5));
        p.drawLine(QLineF(m_names->width() - 0.5, 0, m_names->width() - 0.5, height()));
    }

private:
    QWidget *m_names;
    QScrollArea *m_scroll;
    DaysBlock *m_days;
};

// ---- Grid --------------------------------------------------------------------

WeekGrid::WeekGrid(WorkspaceScope &scope, Clock clock, TimesheetEditors editors, QWidget *parent)
    : QWidget(parent), m_scope(&scope), m_clock(std::move(clock)), m_editors(std::move(editors))
{
    setObjectName(QStringLiteral("weekGrid"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("weekGridScroll"));
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The outer area scrolls only vertically; sideways scrolling belongs to the table's own days
    // area.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("weekGridContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(12);
    m_table = new Table(nullptr);
    // Each width change of the table lays the cells and labels out again.
    m_table->onResize = [this] { relayout(); };
    // The table stands inside the card's outline, so its lines stop at the border at every scale.
    auto *card = new SurfaceCard(m_table, 1, Qt::white, 1);
    layout->addWidget(card);
    m_empty = plainLabel(QStringLiteral("No time this week yet. Add a row, or copy last week's rows, then type hours "
                                        "into the days."),
                         appFont(13.5), colours::secondaryText, content);
    m_empty->setObjectName(QStringLiteral("gridEmpty"));
    m_empty->setWordWrap(true);
    layout->addWidget(m_empty);
    auto *buttons = new FlowLayout(nullptr, 8, 8);
    auto *add = new QPushButton(makeIcon(Icon::add, Qt::white), QStringLiteral("Add row"), content);
    m_addRow = add;
    add->setObjectName(QStringLiteral("gridAddRow"));
    setButtonLook(add, ButtonLook::filled);
    auto *copy = new QPushButton(makeIcon(Icon::copy, colour(colours::accent)), QStringLiteral("Copy last week's rows"),
                                 content);
    m_copyRows = copy;
    copy->setObjectName(QStringLiteral("gridCopyLastWeek"));
    setButtonLook(copy, ButtonLook::outlined);
    buttons->addWidget(add);
    buttons->addWidget(copy);
    layout->addLayout(buttons);
    QLabel *hint = plainLabel(QStringLiteral("Type 1.5, 1:30, 90m or 1h 30m. Enter saves, Esc cancels, Tab and the "
                                             "arrow keys move between days."),
                              appFont(12.5), colours::hint, content);
    hint->setObjectName(QStringLiteral("gridHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addStretch();
    m_scroll->setWidget(content);

    // The add button runs the row dialog as a detached coroutine; the copy button only calls the
    // callback that is set from outside, if any.
    connect(add, &QPushButton::clicked, this, [this] { spawn(addRow()); });
    connect(copy, &QPushButton::clicked, this, [this] {
        if (m_onCopyLastWeek)
            m_onCopyLastWeek();
    });
    // Every change of the scope goes through scopeChanged, which drops changes that leave the
    // grid's snapshot the same.
    connect(&scope, &WorkspaceScope::changed, this, &WeekGrid::scopeChanged);
}

// Snapshot of everything the grid shows from the scope: entries, projects, the running timer and
// today's date. A null scope gives an empty snapshot.
WeekGrid::ScopeShown WeekGrid::scopeShownNow() const
{
    if (!m_scope)
        return {};
    ScopeShown shown{m_scope->timeEntries(), m_scope->projects(), m_scope->runningTimer(), userToday(m_clock).date()};
    // With a timer running, the current minute joins the snapshot (3,600,000 ms gives minute 60),
    // so a running entry's growing time counts as a change once a minute.
    if (shown.running)
        shown.runningMinute = m_clock() / 60'000;
    return shown;
}

void WeekGrid::scopeChanged()
{
    // The scope also changes for the sync status and the lists the grid does not show.
    if (m_scopeShown && *m_scopeShown == scopeShownNow())
        return;
    refresh();
}

// Deleting the scroll area here, instead of in QWidget's destructor, destroys the cells while the
// grid's members and m_closing still exist, and commit sees m_closing as focus leaves.
WeekGrid::~WeekGrid()
{
    // A focused cell loses its focus while it goes: no commit from then on.
    m_closing = true;
    delete m_scroll;
}

// 240 px for the name column from a width of 700, otherwise 130.
int WeekGrid::nameColumnWidth(int width)
{
    return width >= 700 ? 240 : 130;
}

// Splits what is left after the names and totals over seven days, never below 62. For example,
// width 1000 gives (1000 − 240 − 76) / 7 ≈ 97.7.
double WeekGrid::dayColumnWidth(int width)
{
    return std::max(62.0, double(width - nameColumnWidth(width) - kTotalColumn) / 7);
}

void WeekGrid::setWeek(WallClock weekStart, std::vector<RowKey> extraRows)
{
    // The screen sets the week at each redraw, a busy spinner's included.
    if (weekStart == m_weekStart && extraRows == m_extraRows && m_scopeShown && *m_scopeShown == scopeShownNow())
        return;
    m_weekStart = weekStart;
    m_extraRows = std::move(extraRows);
    refresh();
}

// Uses at(), so an index past the model's rows or days throws out_of_range.
QString WeekGrid::rowTotalText(int row) const
{
    return m_model.rows.at(std::size_t(row)).totalText;
}

QString WeekGrid::dayTotalText(int day) const
{
    return m_model.days.at(std::size_t(day)).totalText;
}

QString WeekGrid::weekTotalText() const
{
    return m_model.weekTotalText;
}

// Returns nullptr for any position outside the rows or days 0 to 6; moveFrom relies on this to
// stop at the edges.
GridCell *WeekGrid::cell(int row, int day) const
{
    if (row < 0 || row >= int(m_grid.size()) || day < 0 || day > 6)
        return nullptr;
    return m_grid[std::size_t(row)][std::size_t(day)];
}

// The entries the model places in one row on one day of the shown week.
std::vector<TimeEntry> WeekGrid::cellEntries(const RowKey &row, int day) const
{
    return gridCellEntries(m_model.weekEntries, row, addDays(m_weekStart, day));
}

// Rebuilds the model and the widgets from the scope. Header, name and total labels are remade each
// time; cells are kept by key, so focus and typed text survive a refresh. Does nothing without a
// scope.
void WeekGrid::refresh()
{
    if (!m_scope)
        return;
    m_scopeShown = scopeShownNow();
    // Entries near the shown week and the next week's start, each rewritten to the ids the grid
    // has learnt.
    std::vector<TimeEntry> entries = scopeEntriesNear(*m_scope, m_weekStart, addWeeks(m_weekStart, 1));
    for (TimeEntry &e : entries)
        e = m_currentIds.entry(std::move(e));
    std::vector<Project> projects;
    if (const auto held = m_scope->projects())
        projects = *held;
    for (Project &p : projects)
        p.id = m_currentIds.of(p.id);
    // A project made offline that the scope now lists by the service's id
    // keeps its row until the grid has learnt that id.
    for (const Row &row : m_model.rows) {
        const std::int64_t id = m_currentIds.of(row.key.projectId);
        const auto listed = [id](const Project &p) { return p.id == id; };
        // Keeps the row of a project made offline (negative id) while its id is neither mapped,
        // nor known to be unknown, nor found among the listed projects.
        if (id < 0 && !m_unknownIds.contains(id) && std::none_of(projects.begin(), projects.end(), listed))
            projects.push_back(row.project);
    }
    std::vector<RowKey> extraRows;
    for (const RowKey &k : m_extraRows)
        extraRows.push_back(m_currentIds.key(k));
    // The model is built from the id-mapped entries, projects and extra rows.
    m_model = buildWeekGrid(entries, projects, m_weekStart, extraRows, Instant::fromMs(m_clock()), userToday(m_clock));
    followCurrentIds();
    // Every row key seen here, from extra rows and entries, goes to askCurrentIds, which queries
    // only the unmapped negative ids.
    std::vector<RowKey> keys = std::move(extraRows);
    for (const TimeEntry &e : entries)
        keys.push_back(RowKey::of(e));
    askCurrentIds(keys);

    // Header, names and totals carry no state: built afresh.
    QWidget *names = m_table->names();
    auto *block = m_table->days();
    // Every direct child of the name column is rebuilt, so all of them are deleted.
    for (QWidget *w : names->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete w;
    // In the days block only the labels are deleted; cells stay and are reused below.
    for (QWidget *w : block->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!qobject_cast<GridCell *>(w))
            delete w;
    }

    auto label = [](const QString &text, const QFont &font, QRgb c, QWidget *parent, Qt::Alignment align,
                    const QString &name) {
        QLabel *l = plainLabel(text, font, c, parent);
        l->setAlignment(align);
        l->setObjectName(name);
        l->show();
        return l;
    };
    const QFont small = appFont(11, QFont::DemiBold);
    label(QStringLiteral("PROJECT"), small, colours::hint, names, Qt::AlignLeft | Qt::AlignVCenter,
          QStringLiteral("gridHeaderProject"));
    label(QStringLiteral("TOTAL"), appFont(12.5, QFont::Bold), colours::ink, names, Qt::AlignLeft | Qt::AlignVCenter,
          QStringLiteral("gridFooterName"));
    for (int d = 0; d < 7; ++d) {
        const WeekGridDay &day = m_model.days[std::size_t(d)];
        auto *head = new QWidget(block);
        head->setObjectName(QStringLiteral("gridDayHeader%1").arg(d));
        auto *v = new QVBoxLayout(head);
        v->setContentsMargins(0, 4, 0, 4);
        v->setSpacing(0);
        v->addWidget(label(day.name, small, colours::hint, head, Qt::AlignCenter, QStringLiteral("dayName")));
        v->addWidget(label(day.number, appFont(14, QFont::DemiBold), day.today ? colours::accent : colours::ink, head,
                           Qt::AlignCenter, QStringLiteral("dayNumber")));
        head->show();
        label(day.totalText, appFont(13, QFont::Bold), day.seconds ? colours::ink : colours::hint, block,
              Qt::AlignCenter, QStringLiteral("gridDayTotal%1").arg(d));
    }
    label(QStringLiteral("TOTAL"), small, colours::hint, block, Qt::AlignCenter, QStringLiteral("gridHeaderTotal"));
    label(m_model.weekTotalText, appFont(13, QFont::Bold), m_model.weekSeconds ? colours::ink : colours::hint, block,
          Qt::AlignCenter, QStringLiteral("gridWeekTotal"));

    // Cells found by key are taken out of m_cells and kept. What is left there afterwards belongs
    // to rows that are gone and is deleted later.
    QHash<QString, GridCell *> keep;
    const std::vector<WeekGridRow> &rows = m_model.rows;
    m_grid.assign(rows.size(), std::vector<GridCell *>(7, nullptr));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const WeekGridRow &row = rows[r];
        rowName(row, names)->show();
        for (int d = 0; d < 7; ++d) {
            const WeekGridCell &content = row.cells[std::size_t(d)];
            const QString id = cellId(row.key, d);
            GridCell *cell = m_cells.take(id);
            if (!cell)
                cell = new GridCell(*this, row.key, d, block);
            keep.insert(id, cell);
            m_grid[r][std::size_t(d)] = cell;
            cell->setContent(content.mode, content.shown, int(content.entries.size()), content.spokenLabel,
                             m_model.todayColumn == d);
            cell->show();
        }
        label(row.totalText, appFont(13, QFont::DemiBold), row.seconds ? colours::ink : colours::hint, block,
              Qt::AlignCenter, QStringLiteral("gridRowTotal%1").arg(r));
    }
    for (GridCell *gone : std::as_const(m_cells))
        gone->deleteLater();
    m_cells = keep;

    // The today column also drives DaysBlock's tint, and the empty hint shows only when there are
    // no rows.
    block->today = m_model.todayColumn;
    m_empty->setVisible(m_model.rows.empty());
    orderForTab();
    relayout();
}

void WeekGrid::orderForTab()
{
    // Cells are made as rows come, each at the end of the window's focus
    // chain: Tab meets them as they read, after what comes before the
    // buttons below, and then the buttons.
    QList<QWidget *> order;
    // Walks back from the add button to the last tab stop outside the grid's cells. That widget
    // leads the order, unless it is the copy button, which goes at the end anyway.
    for (QWidget *w = m_addRow->previousInFocusChain(); w && w != m_addRow; w = w->previousInFocusChain()) {
        const bool cellPart = qobject_cast<GridCell *>(w) || qobject_cast<GridCell *>(w->parentWidget());
        if (cellPart || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        if (w != m_copyRows)
            order << w;
        break;
    }
    for (const std::vector<GridCell *> &row : m_grid)
        order.append(QList<QWidget *>(row.begin(), row.end()));
    order << m_addRow << m_copyRows;
    setTabOrderAsRead(order);
}

// Rekeys each cell to the current ids. When two cells end up with the same key, for example one
// made under an offline id and one under the service's id, only one is kept.
void WeekGrid::followCurrentIds()
{
    const QWidget *focused = QApplication::focusWidget();
    const auto holdsFocus = [focused](const GridCell *c) {
        return focused && (focused == c || c->isAncestorOf(focused));
    };
    QHash<QString, GridCell *> cells;
    for (GridCell *c : std::as_const(m_cells)) {
        c->setRow(m_currentIds.key(c->row()));
        GridCell *&held = cells[cellId(c->row(), c->day())];
        // The first cell under a key is kept. A later one replaces it only if the later one holds
        // focus; otherwise the later one is dropped. A dropped cell is hidden at once and deleted
        // later.
        GridCell *drop = !held ? nullptr : holdsFocus(c) ? held : c;
        if (drop) {
            drop->hide();
            drop->deleteLater();
        }
        if (drop != c)
            held = c;
    }
    m_cells = cells;
}

// Does nothing without a sync feed. Only negative ids are asked about, skipping those already
// mapped, known to be unknown, or already being asked; m_asking makes a project id seen in many
// rows go out once.
void WeekGrid::askCurrentIds(const std::vector<RowKey> &keys)
{
    if (!m_scope || !m_scope->syncFeed())
        return;
    std::vector<std::pair<RecordKind, std::int64_t>> ids;
    const auto ask = [&](RecordKind kind, std::int64_t id) {
        if (id < 0 && !m_currentIds.knows(id) && !m_unknownIds.contains(id) && m_asking.insert(id).second)
            ids.emplace_back(kind, id);
    };
    for (const RowKey &key : keys) {
        ask(RecordKind::project, key.projectId);
        if (key.taskId)
            ask(RecordKind::task, *key.taskId);
    }
    if (!ids.empty())
        spawn(learnCurrentIds(std::move(ids)));
}

// Asks the feed about one id after another, checking self after each await. If an answer fails it
// is logged, and the id leaves m_asking so a later refresh can ask again. A missing record marks
// the id unknown, a different id is learnt, and the same id changes nothing. One refresh follows
// if anything changed.
QCoro::Task<> WeekGrid::learnCurrentIds(std::vector<std::pair<RecordKind, std::int64_t>> ids)
{
    QPointer<WeekGrid> self(this);
    bool changed = false;
    for (const auto &[kind, id] : ids) {
        // The feed is read again for each id, since the scope or its feed may change between
        // awaits.
        QPointer<SyncFeed> feed = m_scope ? m_scope->syncFeed() : nullptr;
        std::optional<std::optional<std::int64_t>> answer;
        if (feed) {
            try {
                auto asking = feed->currentId(kind, m_scope->workspace().id, id);
                answer = co_await std::move(asking);
            } catch (...) {
                logIgnoredFailure("Reading a grid row's current id");
            }
        }
        if (!self)
            co_return;
        m_asking.erase(id);
        if (answer && !*answer) {
            m_unknownIds.insert(id);
            changed = true;
        } else if (answer && **answer != id) {
            m_currentIds.learn(id, **answer);
            changed = true;
        }
    }
    if (changed)
        refresh();
}

// Places every child from the table's width and the row count. Name-column children are found by
// object name, and row names are stacked in creation order.
void WeekGrid::relayout()
{
    const int width = m_table->width();
    m_table->place(width, int(m_model.rows.size()));
    const int nameW = nameColumnWidth(width);
    const double dayW = dayColumnWidth(width);
    QWidget *names = m_table->names();
    auto *block = m_table->days();
    const int rows = int(m_model.rows.size());
    const int footerTop = kHeaderHeight + rows * kRowHeight;
    int nameRow = 0;
    for (QWidget *w : names->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->objectName() == QStringLiteral("gridHeaderProject"))
            w->setGeometry(14, 0, nameW - 14, kHeaderHeight);
        else if (w->objectName() == QStringLiteral("gridFooterName"))
            w->setGeometry(14, footerTop, nameW - 14, kRowHeight);
        else if (w->objectName() == QStringLiteral("rowName") && !w->testAttribute(Qt::WA_WState_Hidden) &&
                 nameRow < rows)
            w->setGeometry(0, kHeaderHeight + kRowHeight * nameRow++, nameW, kRowHeight);
    }
    // Column edges are rounded from the running sum, so the widths add up with no gaps. With a day
    // width of 97.714, the edges are 0, 98 and 195, giving widths of 98 and 97.
    const auto colX = [&](int d) { return int(std::round(d * dayW)); };
    const int totalX = colX(7);
    for (int d = 0; d < 7; ++d) {
        const int x = colX(d), w = colX(d + 1) - x;
        if (auto *h = block->findChild<QWidget *>(QStringLiteral("gridDayHeader%1").arg(d), Qt::FindDirectChildrenOnly))
            h->setGeometry(x, 0, w, kHeaderHeight);
        if (auto *t = block->findChild<QWidget *>(QStringLiteral("gridDayTotal%1").arg(d), Qt::FindDirectChildrenOnly))
            t->setGeometry(x, footerTop, w, kRowHeight);
        for (int r = 0; r < rows; ++r)
            m_grid[std::size_t(r)][std::size_t(d)]->setGeometry(x, kHeaderHeight + r * kRowHeight, w, kRowHeight);
    }
    if (auto *h = block->findChild<QWidget *>(QStringLiteral("gridHeaderTotal"), Qt::FindDirectChildrenOnly))
        h->setGeometry(totalX, 0, kTotalColumn, kHeaderHeight);
    if (auto *t = block->findChild<QWidget *>(QStringLiteral("gridWeekTotal"), Qt::FindDirectChildrenOnly))
        t->setGeometry(totalX, footerTop, kTotalColumn, kRowHeight);
    for (int r = 0; r < rows; ++r) {
        if (auto *t = block->findChild<QWidget *>(QStringLiteral("gridRowTotal%1").arg(r), Qt::FindDirectChildrenOnly))
            t->setGeometry(totalX, kHeaderHeight + r * kRowHeight, kTotalColumn, kRowHeight);
    }
    block->update();
    m_table->update();
}

void WeekGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Finds the cell's row by scanning its day column. A step of ±7 means one position in reading
// order: row 1, day 6 plus 7 gives 1 × 7 + 6 + 1 = 14, so row 2, day 0. Any other step moves by
// rows and days. Returns false when the target lies outside the grid.
bool WeekGrid::moveFrom(const GridCell &from, int rows, int days)
{
    int row = -1;
    for (std::size_t r = 0; r < m_grid.size(); ++r) {
        if (m_grid[r][std::size_t(from.day())] == &from)
            row = int(r);
    }
    if (row < 0)
        return false;
    GridCell *to = nullptr;
    if (days == 7 || days == -7) {
        // Tab order: day index + row index × 7.
        const int next = row * 7 + from.day() + (days > 0 ? 1 : -1);
        if (next >= 0 && next < int(m_grid.size()) * 7)
            to = cell(next / 7, next % 7);
    } else {
        to = cell(row + rows, from.day() + days);
    }
    if (!to)
        return false;
    to->focusCell();
    return true;
}

// Scrolls the table's sideways area first and then the outer vertical area, so the cell is in view
// in both directions.
void WeekGrid::showCell(GridCell &cell)
{
    // Moves between cells set the keys themselves, past the scroll areas' own Tab handling.
    m_table->scroll()->ensureWidgetVisible(&cell, 0, 0);
    m_scroll->ensureWidgetVisible(&cell, 0, 0);
}

// Opens the list of the cell's entries for that day's date; does nothing without a scope.
void WeekGrid::openList(const RowKey &row, int day)
{
    if (!m_scope)
        return;
    spawn(showCellEntries(this, m_scope.data(), row, addDays(m_weekStart, day), m_clock, m_editors));
}

// Runs the add-row dialog. If a key comes back, and the grid still exists with a callback set, the
// key is handed to m_onAddRow.
QCoro::Task<> WeekGrid::addRow()
{
    QPointer<WeekGrid> self(this);
    if (!m_scope)
        co_return;
    const auto key = co_await showAddRow(this, m_scope.data());
    if (!self || !key || !m_onAddRow)
        co_return;
    m_onAddRow(*key);
    // The keys go on to the row's first cell, the new row's or the one that was there.
    for (std::size_t r = 0; r < m_model.rows.size(); ++r) {
        if (m_model.rows[r].key == *key) {
            if (GridCell *first = cell(int(r), 0))
                first->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

// Returns whether the typed value stands; runCommit restores the shown text when it does not.
// planCellEdit chooses the action from the scope's entries, the cell's entries, the date, the text
// and whether the row's project is completed.
QCoro::Task<bool> WeekGrid::commitCell(RowKey row, int day, QString text)
{
    QPointer<WeekGrid> self(this);
    if (!m_scope)
        co_return false;
    QPointer<WorkspaceScope> scope = m_scope;
    const Instant now = Instant::fromMs(m_clock());
    const auto project =
        std::find_if(m_model.rows.begin(), m_model.rows.end(), [&](const Row &r) { return r.key == row; });
    const bool readOnly = project != m_model.rows.end() && project->project.isCompleted;
    const WallClock date = addDays(m_weekStart, day);
    const CellEdit plan = planCellEdit(scopeEntries(*m_scope), cellEntries(row, day), date, text, now, readOnly);
    TimesheetEditors editors = m_editors;
    try {
        if (const auto *del = std::get_if<DeleteCellEntry>(&plan)) {
            const TimeEntry &e = del->entry;
            // A running entry has no duration, so its elapsed time up to now is shown in the
            // confirmation.
            const std::int64_t seconds = e.durationSeconds.value_or(elapsedSeconds(e, now));
            const QString message = QStringLiteral("Clearing the cell deletes its ") + formatDurationHm(seconds) +
                                    QStringLiteral(" entry (") +
                                    formatTimeRange(entryStart(e), std::optional(entryEnd(e, now))) +
                                    QStringLiteral(").");
            const bool confirmed = co_await confirmDestructive(this, QStringLiteral("Delete this entry?"), message,
                                                               QStringLiteral("Delete entry"));
            if (!confirmed || !scope)
                co_return false;
            co_await scope->deleteTimeEntry(e.id);
            co_return true;
        }
        if (const auto *resize = std::get_if<ResizeCellEntry>(&plan)) {
            const TimeEntry e = resize->entry;
            const auto times = changedTimes(e, entryStart(e), resize->newEnd, now);
            // When changedTimes finds nothing to change, the edit counts as standing.
            if (!times)
                co_return true;
            SaveWithOverlapCheck write = entrySave(scope, e.id, fieldsWithTimes(e, *times));
            auto saving = editors.saveCheckingOverlaps(this, resize->overlaps, std::move(write));
            const bool saved = co_await std::move(saving);
            co_return saved;
        }
        if (const auto *create = std::get_if<CreateCellEntry>(&plan)) {
            const TimeEntryFields fields = TimeEntryFields{}
                                               .withProjectId(row.projectId)
                                               .withTaskId(row.taskId)
                                               .withStartedAt(fromUserTime(create->start))
                                               .withEndedAt(fromUserTime(create->end));
            SaveWithOverlapCheck write = entrySave(scope, std::nullopt, fields);
            auto saving = editors.saveCheckingOverlaps(this, create->overlaps, std::move(write));
            const bool saved = co_await std::move(saving);
            co_return saved;
        }
        // Opening the cell's list does not keep the typed text, so the cell returns to its shown
        // value.
        if (std::holds_alternative<ShowCellEntries>(plan)) {
            co_await showCellEntries(this, scope.data(), row, date, m_clock, editors);
            co_return false;
        }
        if (std::holds_alternative<ReadOnlyCell>(plan)) {
            showNotice(QStringLiteral("This project is completed. Reopen it to change its time."));
            co_return false;
        }
        if (std::holds_alternative<InvalidDuration>(plan)) {
            showNotice(QStringLiteral("Type a duration such as 1.5, 1:30, 90m or 1h 30m."));
            co_return false;
        }
        // Any other plan counts as standing without a write.
        co_return true;
    } catch (const ApiException &e) {
        showNotice(e.message());
    }
    co_return false;
}

} // namespace corvane
