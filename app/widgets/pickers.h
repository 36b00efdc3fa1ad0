#pragma once

#include "models/tag.h"
#include "models/task.h"
#include "widgets/modal_host.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

// The search-and-pick dialog behind the task and tag pickers. Each item shows
// its label (after a dot when it has a colour) and is picked by its id. Rows
// for a search: "none" (with a none label and an empty query), one per item
// whose label holds the query (case-insensitive), and "create" when the query
// is not empty and no item's label equals it. It finishes with the ids its
// owner passes to finish.
class SearchPicker : public ModalDialogFor<std::vector<std::int64_t>> {
    Q_OBJECT
public:
    enum class RowKind { none, item, create };
    struct Row {
        RowKind kind = RowKind::item;
        int item = -1;
    };

    struct Item {
        std::int64_t id = 0;
        QString label;
        // Shown as a dot before the label.
        std::optional<QColor> dot;
    };

    struct Options {
        QString title;
        QString hint;
        std::function<bool(std::int64_t id)> isSelected;
        std::optional<QString> noneLabel;
        bool noneSelected = false;
        // The create row's text for a (trimmed) query.
        std::function<QString(const QString &)> createLabel;
        // Makes an item from the trimmed query.
        std::function<QCoro::Task<Item>(QString)> onCreate;
        // The picked item's id, or none from the none row.
        std::function<void(std::optional<std::int64_t>)> onPick;
        bool multiple = false;
        std::function<void()> onDone;
    };

    SearchPicker(Options options, std::vector<Item> items);

    // Puts the item at `index` of the items.
    void insertItem(int index, Item item);
    // Redraws the rows (after a pick changed what shows as chosen).
    void refresh();

    // The rows for the current search text.
    std::vector<Row> rows() const;
    int highlight() const { return m_highlight; }
    bool isBusy() const { return m_busy; }
    std::optional<QString> error() const { return m_error; }
    QLineEdit *searchField() const { return m_search; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void searchChanged();
    void submit();
    void activate(Row row);
    QCoro::Task<> create(QString name);
    void rebuild();
    QString query() const;

    Options m_options;
    std::vector<Item> m_items;
    QLineEdit *m_search;
    QLabel *m_errorLabel;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QPushButton *m_done = nullptr;
    int m_highlight = 0;
    bool m_busy = false;
    std::optional<QString> m_error;
};

// The task picker's answer: the picked task, or none after "No task".
struct TaskChoice {
    std::optional<Task> task;
};

using CreateTask = std::function<QCoro::Task<Task>(QString name)>;
using CreateTag = std::function<QCoro::Task<Tag>(QString name)>;

// Picks one of the tasks, "No task", or a new task made from the search text
// through `create`. None when dismissed.
QCoro::Task<std::optional<TaskChoice>> showTaskPicker(QWidget *context, CreateTask create,
                                                      std::optional<std::int64_t> selectedTaskId,
                                                      std::vector<Task> tasks);

// Picks several tags (new ones made through `create`, each put in its place
// in the order of `tags`, the scope's) starting from the selected ids; the
// ids chosen, in the order chosen, when the user finishes ("Done", or Enter
// on an empty search); none when dismissed. The caller's lists are never
// changed.
QCoro::Task<std::optional<std::vector<std::int64_t>>> showTagPicker(QWidget *context, CreateTag create,
                                                                    std::vector<std::int64_t> selectedIds,
                                                                    std::vector<Tag> tags);

} // namespace corvane
