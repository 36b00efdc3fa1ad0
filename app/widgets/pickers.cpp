/*
 * Builds SearchPicker, a dialog with a search field above a scrolling list of rows, and the task
 * and tag pickers that configure it. rows() filters the items by the trimmed, lowercased query,
 * adds an optional "none" row first, and adds a "create" row when no item matches the query
 * exactly. rebuild() redraws the whole list from those rows whenever the query, highlight, busy
 * state or items change. Up and Down move the highlight and Enter activates it; a create row runs
 * onCreate as a coroutine while the picker is busy. The task picker finishes on its first pick.
 * The tag picker toggles picks in shared state and finishes on Done.
 */
#include "widgets/pickers.h"

#include "api/api_exception.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "widgets/button_look.h"
#include "widgets/elided_label.h"
#include "widgets/hex_colour.h"
#include "widgets/icons.h"
#include "widgets/plain_label.h"
#include "widgets/project_label.h"
#include "widgets/spinner.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace corvane {

namespace {

// Every row is this tall, and the list height is counted in rows.
constexpr int kRowHeight = 40;
// Above 300 (seven and a half rows) the list scrolls.
constexpr int kListMaxHeight = 300;

// One row of the list: a tap runs its action; the highlighted row is light accent.
class PickerRow : public QWidget {
public:
    PickerRow(bool highlighted, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), m_highlighted(highlighted), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("pickerRow"));
        setFixedHeight(kRowHeight);
        setCursor(Qt::PointingHandCursor);
        setProperty("highlighted", highlighted);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Only a highlighted or hovered row gets a background, and the highlight colour wins over
        // hover.
        if (!m_highlighted && !underMouse())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour(m_highlighted ? colours::lightAccent : colours::page));
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 6, 6);
    }
    // Repaints on enter and leave so the hover fill follows the mouse.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts on release inside the row, so pressing and then dragging out cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    bool m_highlighted;
    std::function<void()> m_onTap;
};

QLabel *iconLabel(Icon icon, QRgb rgba, int size, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setPixmap(makeIcon(icon, colour(rgba)).pixmap(size, size));
    l->setFixedSize(size, size);
    return l;
}

} // namespace

SearchPicker::SearchPicker(Options options, std::vector<Item> items)
    : m_options(std::move(options)), m_items(std::move(items))
{
    setObjectName(QStringLiteral("searchPicker"));
    setAccessibleName(m_options.title);
    setPreferredWidth(420);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);
    QLabel *title = plainLabel(m_options.title, appFont(18, QFont::DemiBold), colours::ink, this);
    title->setObjectName(QStringLiteral("pickerTitle"));
    layout->addWidget(title);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("pickerSearch"));
    m_search->setAccessibleName(m_options.hint);
    m_search->setPlaceholderText(m_options.hint);
    m_search->addAction(makeIcon(Icon::search, colour(colours::hint)), QLineEdit::LeadingPosition);
    // The filter sees Enter, Up and Down before the line edit handles them.
    m_search->installEventFilter(this);
    // Every edit goes through searchChanged, which resets the highlight and the error and then
    // rebuilds the list.
    connect(m_search, &QLineEdit::textChanged, this, [this] { searchChanged(); });
    layout->addWidget(m_search);

    m_errorLabel = plainLabel(QString(), appFont(12.5), colours::error, this);
    m_errorLabel->setObjectName(QStringLiteral("pickerError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("pickerList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // After setWidget the scroll area owns the list widget.
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_scroll->setWidget(m_list);
    layout->addWidget(m_scroll, 1);

    // Only a multiple-choice picker gets the Done footer; a single-choice picker finishes on a
    // pick.
    if (m_options.multiple) {
        auto *footer = new QHBoxLayout;
        QLabel *help =
            plainLabel(QStringLiteral("Enter on an empty search to finish"), appFont(12.5), colours::hint, this);
        help->setObjectName(QStringLiteral("pickerHelp"));
        footer->addWidget(help, 1);
        m_done = new QPushButton(QStringLiteral("Done"), this);
        m_done->setObjectName(QStringLiteral("pickerDone"));
        setButtonLook(m_done, ButtonLook::filled);
        connect(m_done, &QPushButton::clicked, this, [this] {
            if (m_options.onDone)
                m_options.onDone();
        });
        footer->addWidget(m_done);
        layout->addLayout(footer);
    }
    setInitialFocus(m_search);
    rebuild();
}

void SearchPicker::insertItem(int index, Item item)
{
    // The index is clamped: with 5 items, -3 inserts at the front and 99 at the end.
    m_items.insert(m_items.begin() + std::clamp(index, 0, int(m_items.size())), std::move(item));
    rebuild();
}

void SearchPicker::refresh()
{
    rebuild();
}

QString SearchPicker::query() const
{
    return m_search->text().trimmed().toLower();
}

std::vector<SearchPicker::Row> SearchPicker::rows() const
{
    const QString q = query();
    std::vector<Row> result;
    // The none row appears only while the query is empty.
    if (m_options.noneLabel && q.isEmpty())
        result.push_back({RowKind::none, -1});
    bool exact = false;
    for (int i = 0; i < int(m_items.size()); ++i) {
        const QString text = m_items[std::size_t(i)].label.toLower();
        // An empty query is contained in every label, so every item shows.
        if (text.contains(q))
            result.push_back({RowKind::item, i});
        if (text == q)
            exact = true;
    }
    // Example: with items "Work" and "Homework", the query "work" lists both and no create row
    // because one label equals it; "wor" lists both plus a create row.
    if (!q.isEmpty() && !exact)
        result.push_back({RowKind::create, -1});
    return result;
}

void SearchPicker::searchChanged()
{
    m_highlight = 0;
    m_error.reset();
    rebuild();
}

bool SearchPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_search || event->type() != QEvent::KeyPress)
        return ModalDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Enter is consumed even when submit does nothing.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        submit();
        return true;
    }
    // All other keys go to the line edit as usual.
    if (key->key() != Qt::Key_Down && key->key() != Qt::Key_Up)
        return false;
    const int count = int(rows().size());
    if (count == 0)
        return false;
    // Wraps around. With 4 rows, Down on row 3 goes to row 0, and Up on row 0 goes to row 3.
    m_highlight = key->key() == Qt::Key_Down ? (m_highlight + 1) % count : (m_highlight + count - 1) % count;
    rebuild();
    return true;
}

void SearchPicker::submit()
{
    // Ignored while a create request is running.
    if (m_busy)
        return;
    // In a multiple picker, Enter on an empty search means done, not a pick of the first row.
    if (m_options.multiple && m_search->text().trimmed().isEmpty()) {
        if (m_options.onDone)
            m_options.onDone();
        return;
    }
    const std::vector<Row> all = rows();
    if (all.empty())
        return;
    // The highlight is clamped into the current rows before one is activated.
    activate(all[std::size_t(std::clamp(m_highlight, 0, int(all.size()) - 1))]);
}

void SearchPicker::activate(Row row)
{
    if (m_busy)
        return;
    // onPick may close or delete the dialog; self goes null if this picker is deleted.
    QPointer<SearchPicker> self(this);
    switch (row.kind) {
    case RowKind::create:
        // The create request runs on its own. The return skips the rebuild below, because create
        // rebuilds and refocuses when it ends.
        spawn(create(m_search->text().trimmed()));
        return;
    case RowKind::item: {
        const std::int64_t id = m_items[std::size_t(row.item)].id;
        m_options.onPick(id);
        // In a multiple picker the search is cleared after a pick. Clearing emits textChanged,
        // which triggers a rebuild.
        if (self && m_options.multiple && isShown())
            m_search->clear();
        break;
    }
    case RowKind::none:
        m_options.onPick(std::nullopt);
        break;
    }
    // Once the pick has closed or deleted the dialog, nothing more is touched.
    if (!self || !isShown())
        return;
    rebuild();
    // Keeps typing going into the search after a row was clicked.
    m_search->setFocus();
}

QCoro::Task<> SearchPicker::create(QString name)
{
    QPointer<SearchPicker> self(this);
    // Copies: the picker (and its options) may be gone when the request ends.
    const auto makeItem = m_options.onCreate;
    const auto pick = m_options.onPick;
    const bool multiple = m_options.multiple;
    // While busy, submit and activate do nothing and the create row shows a spinner until the
    // request ends.
    m_busy = true;
    rebuild();
    std::optional<Item> made;
    std::optional<QString> failure;
    std::exception_ptr other;
    // An ApiException's message becomes the error line. Any other exception is held and rethrown
    // only after the picker has been restored.
    try {
        made = co_await makeItem(name);
    } catch (const ApiException &e) {
        failure = e.message();
    } catch (...) {
        other = std::current_exception();
    }
    // Pick only into a dialog that is still shown.
    if (self && self->isShown()) {
        if (made) {
            // The pick may finish the dialog, so self and isShown are checked again after it.
            pick(made->id);
            if (self && multiple && self->isShown())
                self->m_search->clear();
        }
        if (self && self->isShown()) {
            self->m_busy = false;
            if (failure)
                self->m_error = failure;
            self->rebuild();
            self->m_search->setFocus();
        }
    }
    // Rethrown even when the picker is gone.
    if (other)
        std::rethrow_exception(other);
}

void SearchPicker::rebuild()
{
    // Every old row is taken out and deleted later, because the tap of one of these rows may be
    // what is running this rebuild.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Hidden at once so the old rows vanish before the deferred delete.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_errorLabel->setVisible(bool(m_error));
    m_errorLabel->setText(m_error.value_or(QString()));

    const std::vector<Row> all = rows();
    // With no rows at all, a two-row-tall hint is shown instead.
    if (all.empty()) {
        QLabel *empty =
            plainLabel(QStringLiteral("Nothing yet. Type a name to create one."), appFont(13.5), colours::hint, m_list);
        empty->setObjectName(QStringLiteral("pickerEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(kRowHeight * 2);
        m_listLayout->addWidget(empty);
        empty->show();
    }
    QWidget *highlighted = nullptr;
    for (int index = 0; index < int(all.size()); ++index) {
        const Row row = all[std::size_t(index)];
        const bool lit = index == m_highlight;
        auto *w = new PickerRow(
            lit, [this, row] { activate(row); }, m_list);
        auto *line = new QHBoxLayout(w);
        line->setContentsMargins(12, 0, 12, 0);
        line->setSpacing(10);
        bool chosen = false;
        QString text;
        switch (row.kind) {
        case RowKind::none: {
            // rows() only adds a none row when noneLabel is set.
            text = *m_options.noneLabel;
            QFont italic = appFont(14);
            italic.setItalic(true);
            line->addWidget(plainLabel(text, italic, colours::ink, w), 1);
            chosen = m_options.noneSelected;
            w->setProperty("kind", QStringLiteral("none"));
            break;
        }
        case RowKind::item: {
            const Item &item = m_items[std::size_t(row.item)];
            if (item.dot)
                line->addWidget(new ProjectDot(*item.dot, 10, w));
            text = item.label;
            // Cut to its width, however long the name.
            auto *l = new ElidedLabel(text, w);
            l->setFont(appFont(14));
            QPalette palette = l->palette();
            palette.setColor(QPalette::WindowText, colour(colours::ink));
            l->setPalette(palette);
            line->addWidget(l, 1);
            // A missing isSelected means no item is marked as chosen.
            chosen = m_options.isSelected && m_options.isSelected(item.id);
            w->setProperty("kind", QStringLiteral("item"));
            break;
        }
        case RowKind::create:
            text = m_options.createLabel(m_search->text().trimmed());
            line->addWidget(iconLabel(Icon::add, colours::accent, 18, w));
            line->addWidget(plainLabel(text, appFont(14, QFont::Medium), colours::accent, w), 1);
            w->setProperty("kind", QStringLiteral("create"));
            break;
        }
        w->setAccessibleName(text);
        w->setProperty("chosen", chosen);
        // Trailing mark: a spinner on the create row while busy, a check (single choice) or ticked
        // box (multiple) on chosen rows, and an empty box on unchosen items in a multiple picker.
        if (row.kind == RowKind::create && m_busy) {
            line->addWidget(new Spinner(16, w));
        } else if (chosen) {
            line->addWidget(iconLabel(m_options.multiple ? Icon::checkBox : Icon::check, colours::accent, 20, w));
        } else if (row.kind == RowKind::item && m_options.multiple) {
            line->addWidget(iconLabel(Icon::checkBoxBlank, colours::hint, 20, w));
        }
        // Busy rows show the arrow cursor; activate ignores their taps anyway.
        if (m_busy)
            w->setCursor(Qt::ArrowCursor);
        m_listLayout->addWidget(w);
        // Shown now, not on the next turn of the loop as a child added to a shown parent is.
        w->show();
        if (lit)
            highlighted = w;
    }
    // The stretch keeps rows at the top when the list is shorter than the scroll area.
    m_listLayout->addStretch();
    // Example: 3 rows ask for 120; 10 rows ask for 400, which is capped at 300 so the list
    // scrolls.
    const int listHeight = all.empty() ? kRowHeight * 2 : int(all.size()) * kRowHeight;
    m_scroll->setFixedHeight(std::min(listHeight, kListMaxHeight));
    if (highlighted) {
        // adjustSize lays out the new rows now, so ensureWidgetVisible sees their real positions.
        m_list->adjustSize();
        m_scroll->ensureWidgetVisible(highlighted, 0, 0);
    }
}

// ---- Task picker -----------------------------------------------------------------

namespace {

SearchPicker::Item taskItem(const Task &task)
{
    // Task rows have no dot.
    return {task.id, task.name, std::nullopt};
}

// The tasks shown, with those made while the picker is open.
struct TaskPickerState {
    // Shared with the create callback, so the final lookup also finds tasks made in the picker.
    std::vector<Task> tasks;
};

QCoro::Task<SearchPicker::Item> createTaskItem(CreateTask create, std::shared_ptr<TaskPickerState> state, QString name)
{
    Task made = co_await create(std::move(name));
    // Recorded before returning, so the lookup after the dialog closes finds the new task by its
    // id.
    state->tasks.push_back(made);
    co_return taskItem(made);
}

} // namespace

QCoro::Task<std::optional<TaskChoice>> showTaskPicker(QWidget *context, CreateTask create,
                                                      std::optional<std::int64_t> selectedTaskId,
                                                      std::vector<Task> tasks)
{
    auto state = std::make_shared<TaskPickerState>();
    state->tasks = std::move(tasks);
    // onPick is built before the picker exists, and this shared guarded pointer reads null if the
    // picker is deleted.
    auto dialog = std::make_shared<QPointer<SearchPicker>>();
    SearchPicker::Options options;
    options.title = QStringLiteral("Task");
    options.hint = QStringLiteral("Search or type a new task");
    options.isSelected = [selectedTaskId](std::int64_t id) { return selectedTaskId && id == *selectedTaskId; };
    options.noneLabel = QStringLiteral("No task");
    options.noneSelected = !selectedTaskId;
    options.createLabel = [](const QString &q) { return QStringLiteral("Create task \"%1\"").arg(q); };
    options.onCreate = [create, state](QString name) { return createTaskItem(create, state, std::move(name)); };
    // Any pick finishes the dialog: "none" as an empty list, a task as a one-element list.
    options.onPick = [dialog](std::optional<std::int64_t> id) {
        if (!*dialog || !(*dialog)->isShown())
            return;
        std::vector<std::int64_t> picked;
        if (id)
            picked.push_back(*id);
        (*dialog)->finish(std::move(picked));
    };
    std::vector<SearchPicker::Item> items;
    for (const Task &task : state->tasks)
        items.push_back(taskItem(task));
    auto *picker = new SearchPicker(std::move(options), std::move(items));
    *dialog = picker;
    // A dismiss gives none; a "none" pick gives a choice with no task.
    const std::optional<std::vector<std::int64_t>> picked = co_await showModalFor(context, picker);
    if (!picked)
        co_return std::nullopt;
    TaskChoice choice;
    if (!picked->empty()) {
        // The newest first: a task made in the picker is the one its pick means.
        const auto at = std::find_if(state->tasks.rbegin(), state->tasks.rend(),
                                     [&](const Task &t) { return t.id == picked->front(); });
        // An id missing from the list leaves choice.task as it was default-constructed.
        if (at != state->tasks.rend())
            choice.task = *at;
    }
    co_return choice;
}

// ---- Tag picker ---------------------------------------------------------------------

namespace {

SearchPicker::Item tagItem(const Tag &tag)
{
    // The tag's hex colour becomes the row's dot.
    return {tag.id, tag.name, colorFromHex(tag.color)};
}

// Shared by the callbacks and the create coroutine; dialog reads null once the picker is deleted.
struct TagPickerState {
    // The ids ticked so far, in the order they were first picked.
    std::vector<std::int64_t> selected;
    // The tags shown, in the scope's order, with those made while the picker is open.
    std::vector<Tag> tags;
    QPointer<SearchPicker> dialog;
};

// The new tag takes its place in the list's order; the pick then selects it.
QCoro::Task<SearchPicker::Item> createTagItem(CreateTag create, std::shared_ptr<TagPickerState> state, QString name)
{
    Tag made = co_await create(std::move(name));
    // The new tag goes before the first tag that namedBefore puts after it, or at the end. The
    // same index goes to the picker, whose items were built in the same order.
    const auto at = std::find_if(state->tags.begin(), state->tags.end(),
                                 [&](const Tag &tag) { return namedBefore(made.name, made.id, tag.name, tag.id); });
    const int index = int(at - state->tags.begin());
    state->tags.insert(at, made);
    // Only a picker that is still shown gets the new row; the tag stays in the state either way.
    if (state->dialog && state->dialog->isShown())
        state->dialog->insertItem(index, tagItem(made));
    co_return tagItem(made);
}

} // namespace

QCoro::Task<std::optional<std::vector<std::int64_t>>> showTagPicker(QWidget *context, CreateTag create,
                                                                    std::vector<std::int64_t> selectedIds,
                                                                    std::vector<Tag> tags)
{
    auto state = std::make_shared<TagPickerState>();
    state->selected = std::move(selectedIds);
    SearchPicker::Options options;
    options.title = QStringLiteral("Tags");
    options.hint = QStringLiteral("Search or type a new tag");
    options.isSelected = [state](std::int64_t id) {
        return std::find(state->selected.begin(), state->selected.end(), id) != state->selected.end();
    };
    options.createLabel = [](const QString &q) { return QStringLiteral("Create tag \"%1\"").arg(q); };
    options.onCreate = [create, state](QString name) { return createTagItem(create, state, std::move(name)); };
    // A pick toggles its id: one already selected is removed, otherwise it is appended. A pick
    // without an id is ignored; no none row is set up here.
    options.onPick = [state](std::optional<std::int64_t> id) {
        if (!id)
            return;
        auto at = std::find(state->selected.begin(), state->selected.end(), *id);
        if (at == state->selected.end())
            state->selected.push_back(*id);
        else
            state->selected.erase(at);
        // Refreshing redraws the check boxes to match the new selection.
        if (state->dialog)
            state->dialog->refresh();
    };
    options.multiple = true;
    // Done, or Enter on an empty search, finishes with the current selection.
    options.onDone = [state] {
        if (state->dialog && state->dialog->isShown())
            state->dialog->finish(state->selected);
    };
    std::vector<SearchPicker::Item> items;
    for (const Tag &tag : tags)
        items.push_back(tagItem(tag));
    // Moved only after the items were built from the tags.
    state->tags = std::move(tags);
    auto *picker = new SearchPicker(std::move(options), std::move(items));
    state->dialog = picker;
    // A dismiss yields none, not the ids toggled so far.
    co_return co_await showModalFor(context, picker);
}

} // namespace corvane
