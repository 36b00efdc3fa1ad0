/*
 * Exercises the task, tag and search pickers, the time picker and the destructive confirm through
 * keys and clicks on a HostedWindow. FakeCreate is the create action the pickers get. It records
 * each name asked for, can hold its answer behind a Latch until the test releases it, and can
 * throw an ApiException instead. Tests can therefore see a create in flight, a failed one and a
 * finished one. rowWidgets reads the visible pickerRow widgets top to bottom, and shownRows turns
 * each into text, kind, chosen and highlighted, so a whole list compares in one EXPECT_EQ.
 */
#include "widgets/confirm_dialog.h"
#include "widgets/pickers.h"
#include "widgets/time_picker.h"

#include "api/api_exception.h"
#include "support/shown_texts.h"
#include "utils/user_time.h"
#include "widget_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <coroutine>
#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

// Holds a create request until the test lets it finish.
struct Latch {
    // Once open, the latch lets later waits pass straight through.
    bool open = false;
    // Holds one suspended coroutine; a second wait before release would overwrite the first
    // handle.
    std::coroutine_handle<> waiter;

    void release()
    {
        // Setting open before resuming means the resumed coroutine, and any wait it starts, sees
        // the latch already open.
        open = true;
        // exchange clears the slot before resuming, so the latch holds no handle to a coroutine
        // that may finish during resume. A release with no waiter only opens the latch.
        if (waiter)
            std::exchange(waiter, {}).resume();
    }
    auto wait()
    {
        struct Awaiter {
            Latch *latch;
            // Ready when already open, so a release before the wait never suspends.
            bool await_ready() const { return latch->open; }
            void await_suspend(std::coroutine_handle<> h) { latch->waiter = h; }
            void await_resume() {}
        };
        return Awaiter{this};
    }
};

// The create action handed to the pickers: records each request and answers
// with a new record (or the error it is told to throw).
struct FakeCreate {
    // Every name asked for, in order, including requests that then throw.
    std::vector<QString> names;
    Latch *latch = nullptr;
    std::optional<QString> apiError;
    // The first record made gets id 100 and the next 101; the create tests expect 100.
    std::int64_t nextId = 100;

    // The returned lambda captures this, so the FakeCreate must outlive every request it starts;
    // each test keeps it on the stack for the whole run.
    CreateTask task()
    {
        return [this](QString name) -> QCoro::Task<Task> {
            // Recorded before the latch, so a held request already shows in names.
            names.push_back(name);
            if (latch)
                co_await latch->wait();
            if (apiError)
                throw ApiException(422, *apiError);
            // Carries 7 in the second field, like the fixed tasks below.
            co_return Task{nextId++, 7, name};
        };
    }
    CreateTag tag()
    {
        return [this](QString name) -> QCoro::Task<Tag> {
            names.push_back(name);
            if (latch)
                co_await latch->wait();
            if (apiError)
                throw ApiException(422, *apiError);
            // The same flow as task(), but making a tag with a fixed colour.
            co_return Tag{nextId++, name, QStringLiteral("#0EA5E9")};
        };
    }
};

struct ShownRow {
    QString text;
    QString kind;
    bool chosen = false;
    bool highlighted = false;
    // The defaulted == compares all four fields, so a lit or chosen mark that differs fails the
    // comparison.
    friend bool operator==(const ShownRow &, const ShownRow &) = default;
};

// gtest finds PrintTo by argument lookup and uses it in failure messages, printing a row as text,
// kind and its marks.
void PrintTo(const ShownRow &r, std::ostream *os)
{
    *os << "{" << r.text.toStdString() << ", " << r.kind.toStdString() << (r.chosen ? ", chosen" : "")
        << (r.highlighted ? ", lit" : "") << "}";
}

// Hidden rows are left out. Sorting by y gives list order, since findChildren returns the object
// tree's order, not the order on screen.
std::vector<QWidget *> rowWidgets(const QWidget *root)
{
    std::vector<QWidget *> rows;
    for (QWidget *w : root->findChildren<QWidget *>(QStringLiteral("pickerRow")))
        if (w->isVisible())
            rows.push_back(w);
    std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    return rows;
}

std::vector<ShownRow> shownRows(const QWidget *root)
{
    std::vector<ShownRow> rows;
    for (QWidget *w : rowWidgets(root))
        rows.push_back({w->accessibleName(), w->property("kind").toString(), w->property("chosen").toBool(),
                        w->property("highlighted").toBool()});
    return rows;
}

// Gives the first visible row whose accessible name matches, or nullptr.
QWidget *row(const QWidget *root, const QString &text)
{
    for (QWidget *w : rowWidgets(root))
        if (w->accessibleName() == text)
            return w;
    return nullptr;
}

QLineEdit *search(const QWidget *root)
{
    return findShown<QLineEdit>(root, QStringLiteral("pickerSearch"));
}

// Keys go to the search field; the picker gives it focus on open, which RowsFollowTheSearch
// checks.
void press(const QWidget *root, Qt::Key key)
{
    QTest::keyClick(search(root), key);
}

// Ids 1 to 3, all with 7 in the second field; "rev" matches both Review and Code review.
const std::vector<Task> tasks = {{1, 7, QStringLiteral("Design")},
                                 {2, 7, QStringLiteral("Review")},
                                 {3, 7, QStringLiteral("Code review")}};

TEST(TaskPicker, RowsFollowTheSearch)
{
    const ShownRow none{QStringLiteral("No task"), QStringLiteral("none")};
    // Kind "item" marks a loaded record. The helpers below make "create" rows, and lit() sets the
    // highlight.
    const auto item = [](const char *name, bool chosen = false) {
        return ShownRow{QString::fromUtf8(name), QStringLiteral("item"), chosen};
    };
    const auto create = [](const char *text) { return ShownRow{QString::fromUtf8(text), QStringLiteral("create")}; };
    const auto lit = [](ShownRow r) {
        r.highlighted = true;
        return r;
    };
    // Highlight starts on the first row. With no search, No task comes first, and it is chosen
    // only when no id is selected. With a search, the none row goes, matches keep list order, and
    // a create row follows only when no name matches exactly.
    const struct {
        const char *search;
        std::optional<std::int64_t> selected;
        std::vector<ShownRow> expected;
    } cases[] = {
        {"",
         std::nullopt,
         {lit({QStringLiteral("No task"), QStringLiteral("none"), true}), item("Design"), item("Review"),
          item("Code review")}},
        {"", 2, {lit(none), item("Design"), item("Review", true), item("Code review")}},
        {"rev", std::nullopt, {lit(item("Review")), item("Code review"), create("Create task \"rev\"")}},
        // The same name apart from case and surrounding blanks is no new task.
        {"  REVIEW ", std::nullopt, {lit(item("Review")), item("Code review")}},
        {"Deploy", std::nullopt, {lit(create("Create task \"Deploy\""))}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.search);
        HostedWindow w;
        FakeCreate fake;
        Started<std::optional<TaskChoice>> picked(showTaskPicker(w.page, fake.task(), c.selected, tasks));
        ASSERT_TRUE(search(w.window.get()));
        EXPECT_TRUE(search(w.window.get())->hasFocus()) << "the search field takes the keys when the dialog opens";
        // setText, not typed keys, so the rows update from the text change alone.
        search(w.window.get())->setText(QString::fromUtf8(c.search));
        EXPECT_EQ(shownRows(w.window.get()), c.expected);
        // Dismissing ends the wait with no value, and no create ran in any case.
        w.host->top()->dismiss();
        ASSERT_TRUE(picked.waitDone());
        EXPECT_FALSE(picked.value());
        EXPECT_TRUE(fake.names.empty());
    }
}

TEST(TaskPicker, EnterPicksTheHighlightedRowAndArrowsWrapAround)
{
    const struct {
        const char *name;
        std::vector<Qt::Key> keys;
        // Selected id 1, rows are No task, Design, Review, Code review. Up from No task wraps to
        // Code review (3); Up then Down wraps back to No task; Down twice lands on Review (2).
        std::optional<std::int64_t> pickedId; // none: "No task"
    } cases[] = {
        {"Enter at once picks No task", {}, std::nullopt},
        {"up from the first row reaches the last", {Qt::Key_Up}, 3},
        {"down from the last row comes back to the first", {Qt::Key_Up, Qt::Key_Down}, std::nullopt},
        {"down twice", {Qt::Key_Down, Qt::Key_Down}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostedWindow w;
        FakeCreate fake;
        Started<std::optional<TaskChoice>> picked(showTaskPicker(w.page, fake.task(), 1, tasks));
        for (Qt::Key key : c.keys)
            press(w.window.get(), key);
        press(w.window.get(), Qt::Key_Return);
        ASSERT_TRUE(picked.waitDone());
        ASSERT_TRUE(picked.value()) << "a pick gives a record";
        const std::optional<Task> &task = picked.value()->task;
        // An empty task means No task was picked; it maps to nullopt to compare with pickedId.
        EXPECT_EQ(task ? std::optional(task->id) : std::nullopt, c.pickedId);
    }
}

TEST(TaskPicker, ATappedRowPicksAndEnterInANoMatchSearchCreatesOnce)
{
    {
        HostedWindow w;
        FakeCreate fake;
        Started<std::optional<TaskChoice>> picked(showTaskPicker(w.page, fake.task(), std::nullopt, tasks));
        // A single click picks Review and ends the wait at once; no Enter or Done is needed.
        QTest::mouseClick(row(w.window.get(), QStringLiteral("Review")), Qt::LeftButton);
        ASSERT_TRUE(picked.waitDone());
        ASSERT_TRUE(picked.value() && picked.value()->task);
        EXPECT_EQ(picked.value()->task->id, 2);
    }
    HostedWindow w;
    Latch latch;
    FakeCreate fake;
    fake.latch = &latch;
    Started<std::optional<TaskChoice>> picked(showTaskPicker(w.page, fake.task(), std::nullopt, tasks));
    // Surrounding blanks are trimmed before the create, so the name recorded is "Deploy".
    search(w.window.get())->setText(QStringLiteral("  Deploy "));
    press(w.window.get(), Qt::Key_Return);
    // While the request runs: a spinner on the create row, and no row or key reacts.
    EXPECT_TRUE(findShown(w.window.get(), QStringLiteral("spinner")));
    // Return, Enter and a click on the create row all come while the request is held, and none of
    // them starts a second create.
    press(w.window.get(), Qt::Key_Return);
    press(w.window.get(), Qt::Key_Enter);
    QTest::mouseClick(row(w.window.get(), QStringLiteral("Create task \"Deploy\"")), Qt::LeftButton);
    EXPECT_EQ(fake.names, std::vector<QString>{QStringLiteral("Deploy")});
    // Releasing lets the held create answer; the picker then finishes with the new task.
    latch.release();
    ASSERT_TRUE(picked.waitDone());
    ASSERT_TRUE(picked.value() && picked.value()->task);
    EXPECT_EQ(picked.value()->task->name, QStringLiteral("Deploy"));
    // 100 is FakeCreate's first id, so the result is the record the create made, not a loaded one.
    EXPECT_EQ(picked.value()->task->id, 100);
    EXPECT_EQ(fake.names.size(), 1u);
}

TEST(TaskPicker, AFailedCreateKeepsTheDialogWithTheMessageUntilTheSearchChanges)
{
    HostedWindow w;
    FakeCreate fake;
    // Every create in this test throws with this message.
    fake.apiError = QStringLiteral("A task with this name already exists.");
    Started<std::optional<TaskChoice>> picked(showTaskPicker(w.page, fake.task(), std::nullopt, tasks));
    search(w.window.get())->setText(QStringLiteral("Deploy"));
    press(w.window.get(), Qt::Key_Return);
    // The error shows only after the thrown ApiException reaches the picker, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return findShown<QLabel>(w.window.get(), QStringLiteral("pickerError")); }));
    auto *error = findShown<QLabel>(w.window.get(), QStringLiteral("pickerError"));
    EXPECT_EQ(error->text(), *fake.apiError);
    // The typed name stays in the search so the create can be tried again; the dialog stays open
    // and the spinner is gone.
    EXPECT_EQ(search(w.window.get())->text(), QStringLiteral("Deploy"));
    EXPECT_FALSE(picked.done());
    EXPECT_FALSE(findShown(w.window.get(), QStringLiteral("spinner")));
    // Any change to the search clears the error.
    search(w.window.get())->setText(QStringLiteral("Deplo"));
    EXPECT_FALSE(findShown<QLabel>(w.window.get(), QStringLiteral("pickerError")));
    w.host->top()->dismiss();
    ASSERT_TRUE(picked.waitDone());
}

TEST(SearchPicker, ADialogDismissedWhileItsCreateRunsPicksNothing)
{
    const struct {
        const char *name;
        std::function<void(HostedWindow &)> dismiss;
    } cases[] = {
        {"Esc", [](HostedWindow &w) { press(w.window.get(), Qt::Key_Escape); }},
        {"scrim",
         [](HostedWindow &w) {
             QTest::mouseClick(findShown(w.host, QStringLiteral("modalScrim")), Qt::LeftButton, {}, QPoint(3, 3));
         }},
    };
    for (const auto &c : cases) {
        // Two ways to dismiss times four combinations make eight runs: single or multiple choice,
        // and whether the dialog is deleted before or after the held create answers.
        for (const auto &[multiple, deletedFirst] :
             {std::pair{false, true}, {true, true}, {false, false}, {true, false}}) {
            SCOPED_TRACE(std::string(c.name) + (multiple ? " multiple" : " single") +
                         (deletedFirst ? ", dialog deleted before the answer" : ", answer before the deletion"));
            HostedWindow w;
            Latch latch;
            int picks = 0;
            SearchPicker::Options options;
            options.title = QStringLiteral("Tags");
            options.createLabel = [](const QString &q) { return QStringLiteral("Create tag \"%1\"").arg(q); };
            // The create waits on the latch and then answers with id 2, a name not among the
            // loaded items.
            options.onCreate = [&latch](QString name) -> QCoro::Task<SearchPicker::Item> {
                co_await latch.wait();
                SearchPicker::Item made{2, name, std::nullopt};
                co_return made;
            };
            // Counts every pick; a dismissed dialog must never report one.
            options.onPick = [&picks](std::optional<std::int64_t>) { ++picks; };
            options.multiple = multiple;
            // The only loaded item is Billing (id 1), so "New" matches nothing and Enter starts a
            // create.
            auto *picker = new SearchPicker(std::move(options), {{1, QStringLiteral("Billing"), std::nullopt}});
            Started<std::optional<std::vector<std::int64_t>>> shown(showModalFor(w.page, picker));
            picker->searchField()->setText(QStringLiteral("New"));
            press(w.window.get(), Qt::Key_Return);
            // The create is held, so the picker is busy when the dismissal comes.
            ASSERT_TRUE(picker->isBusy());
            c.dismiss(w);
            EXPECT_FALSE(picker->isShown());
            // Either the dialog is destroyed first, or the answer comes while it still exists.
            if (deletedFirst)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The held create answers after the dismissal; neither order may turn that answer into
            // a pick.
            latch.release();
            EXPECT_EQ(picks, 0);
            ASSERT_TRUE(shown.waitDone());
            EXPECT_FALSE(shown.value());
            EXPECT_EQ(w.host->count(), 0);
            EXPECT_EQ(picks, 0);
        }
    }
}

// Ids 5 to 7, already in name order; tests expect a created tag to slot in by lower-cased name.
const std::vector<Tag> tags = {{5, QStringLiteral("Billable"), QStringLiteral("#16A34A")},
                               {6, QStringLiteral("Meeting"), QStringLiteral("#C2410C")},
                               {7, QStringLiteral("Urgent"), QStringLiteral("#B91C1C")}};

TEST(TagPicker, PicksToggleAndEmptyTheSearchThenEnterFinishes)
{
    HostedWindow w;
    FakeCreate fake;
    const std::vector<std::int64_t> selected{7};
    // Urgent (7) starts chosen. In multiple choice there is a Done button and no none row, and the
    // highlight starts on Billable.
    Started<std::optional<std::vector<std::int64_t>>> picked(showTagPicker(w.page, fake.tag(), selected, tags));
    EXPECT_TRUE(findShown(w.window.get(), QStringLiteral("pickerDone")));
    EXPECT_EQ(findShown<QLabel>(w.window.get(), QStringLiteral("pickerHelp"))->text(),
              QStringLiteral("Enter on an empty search to finish"));
    // No none row; the chosen tag carries the mark.
    EXPECT_EQ(shownRows(w.window.get()),
              (std::vector<ShownRow>{{QStringLiteral("Billable"), QStringLiteral("item"), false, true},
                                     {QStringLiteral("Meeting"), QStringLiteral("item")},
                                     {QStringLiteral("Urgent"), QStringLiteral("item"), true}}));
    // Enter on "meet" toggles Meeting on, empties the search and keeps the dialog open.
    search(w.window.get())->setText(QStringLiteral("meet"));
    press(w.window.get(), Qt::Key_Return);
    EXPECT_EQ(search(w.window.get())->text(), QString());
    EXPECT_FALSE(picked.done());
    EXPECT_TRUE(row(w.window.get(), QStringLiteral("Meeting"))->property("chosen").toBool());
    // A tap on a chosen tag takes it out again.
    QTest::mouseClick(row(w.window.get(), QStringLiteral("Urgent")), Qt::LeftButton);
    EXPECT_FALSE(row(w.window.get(), QStringLiteral("Urgent"))->property("chosen").toBool());
    QTest::mouseClick(row(w.window.get(), QStringLiteral("Billable")), Qt::LeftButton);
    // Enter on the now empty search finishes. The ids come in the order chosen, Meeting (6) then
    // Billable (5), while Urgent (7) was taken out.
    press(w.window.get(), Qt::Key_Return);
    ASSERT_TRUE(picked.waitDone());
    EXPECT_EQ(picked.value(), (std::vector<std::int64_t>{6, 5}));
}

// Tasks and tags named in 10,000 characters: the pickers' rows lay out no
// more of a name than they show.
TEST(SearchPicker, LongNamesAreMeasuredNoFurtherThanTheyShow)
{
    const QString name = longText(10'000);
    // The same bound is checked for a task picker and for a tag picker, each with one record
    // carrying the long name.
    for (const bool ofTasks : {true, false}) {
        SCOPED_TRACE(ofTasks ? "tasks" : "tags");
        HostedWindow w;
        FakeCreate fake;
        if (ofTasks) {
            Started<std::optional<TaskChoice>> picked(showTaskPicker(w.page, fake.task(), 1, {{1, 7, name}}));
            expectShownTextsBounded(w.window.get());
            w.host->top()->dismiss();
            ASSERT_TRUE(picked.waitDone());
        } else {
            Started<std::optional<std::vector<std::int64_t>>> picked(
                showTagPicker(w.page, fake.tag(), {5}, {{5, name, QStringLiteral("#16A34A")}}));
            expectShownTextsBounded(w.window.get());
            w.host->top()->dismiss();
            ASSERT_TRUE(picked.waitDone());
        }
    }
}

// The new tag takes its place in the list's order (by name, lower-cased), chosen.
TEST(TagPicker, ACreatedTagJoinsTheListAndTheSelection)
{
    HostedWindow w;
    FakeCreate fake;
    Started<std::optional<std::vector<std::int64_t>>> picked(showTagPicker(w.page, fake.tag(), {5}, tags));
    // The trailing blank is trimmed, so the create row and the recorded name read "Travel".
    search(w.window.get())->setText(QStringLiteral("Travel "));
    ASSERT_EQ(shownRows(w.window.get()).back().text, QStringLiteral("Create tag \"Travel\""));
    press(w.window.get(), Qt::Key_Return);
    // A finished create empties the search, and the test waits for that.
    ASSERT_TRUE(waitUntil([&] { return search(w.window.get())->text().isEmpty(); }));
    EXPECT_EQ(fake.names, std::vector<QString>{QStringLiteral("Travel")});
    // Travel lands between Meeting and Urgent, chosen, and the highlight stays on Billable.
    EXPECT_EQ(shownRows(w.window.get()),
              (std::vector<ShownRow>{{QStringLiteral("Billable"), QStringLiteral("item"), true, true},
                                     {QStringLiteral("Meeting"), QStringLiteral("item")},
                                     {QStringLiteral("Travel"), QStringLiteral("item"), true},
                                     {QStringLiteral("Urgent"), QStringLiteral("item")}}));
    QTest::mouseClick(findShown<QPushButton>(w.window.get(), QStringLiteral("pickerDone")), Qt::LeftButton);
    ASSERT_TRUE(picked.waitDone());
    // The new tag's id 100 follows the starting 5 in the result.
    EXPECT_EQ(picked.value(), (std::vector<std::int64_t>{5, 100}));
}

// A tag made in the picker lengthens the list: the dialog, drawn centred,
// keeps its top edge, so Done moves down with the list (or stays), and a
// click where it now shows finishes with the pick. Where the window leaves no
// room below, the dialog rises only as far as it must.
TEST(TagPicker, TheDialogKeepsItsTopEdgeAsItsListGrows)
{
    const struct {
        const char *name;
        QSize window;
    } cases[] = {
        {"room below", QSize(560, 820)},
        {"no room below", QSize(560, 360)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostedWindow w(c.window);
        FakeCreate fake;
        Started<std::optional<std::vector<std::int64_t>>> picked(showTagPicker(w.page, fake.tag(), {5}, tags));
        ModalDialog *dialog = w.host->top();
        ASSERT_TRUE(dialog);
        dialog->repaint();
        auto *done = findShown<QPushButton>(dialog, QStringLiteral("pickerDone"));
        ASSERT_TRUE(done);
        // Pending layout requests are flushed before each reading, so the geometry reflects the
        // latest list.
        const auto inWindow = [&](const QWidget *widget) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return QRect(widget->mapTo(w.window.get(), QPoint(0, 0)), widget->size());
        };
        const QRect opened = inWindow(dialog);
        EXPECT_NEAR(opened.center().y(), c.window.height() / 2, 1) << "centred when it opens";
        const int doneAt = inWindow(done).y();

        // The search leaves one row: the dialog shortens below its top.
        search(dialog)->setText(QStringLiteral("Travel"));
        // Narrowing the list to one row shortens the dialog from the bottom; its top stays put.
        EXPECT_EQ(inWindow(dialog).top(), opened.top());
        press(dialog, Qt::Key_Return);
        // Three loaded tags plus the created one make four rows.
        ASSERT_TRUE(waitUntil([&] { return shownRows(dialog).size() == tags.size() + 1; }));
        const QRect grown = inWindow(dialog);
        ASSERT_GT(grown.height(), opened.height());
        // The top stays unless the grown dialog would end within 16 px of the window's bottom. For
        // example, a height of 300 in the 360 window gives min(opened top, 44).
        EXPECT_EQ(grown.top(), std::min(opened.top(), c.window.height() - 16 - grown.height()));
        EXPECT_TRUE(w.window->rect().contains(grown));
        // Done is compared only when the dialog did not have to rise.
        if (grown.top() == opened.top())
            EXPECT_GE(inWindow(done).y(), doneAt) << "Done moves down with the list, never up";

        // The click goes where Done now shows and finishes with 5 and the new 100.
        QTest::mouseClick(done, Qt::LeftButton);
        ASSERT_TRUE(picked.waitDone());
        EXPECT_EQ(picked.value(), (std::vector<std::int64_t>{5, 100}));
    }
}

TEST(TagPicker, WithNoTagsTheListSaysSoAndEnterKeepsTheSelection)
{
    HostedWindow w;
    FakeCreate fake;
    // An id with no loaded tag stays chosen.
    Started<std::optional<std::vector<std::int64_t>>> picked(showTagPicker(w.page, fake.tag(), {42}, {}));
    auto *empty = findShown<QLabel>(w.window.get(), QStringLiteral("pickerEmpty"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), QStringLiteral("Nothing yet. Type a name to create one."));
    // Arrows with no rows change nothing.
    press(w.window.get(), Qt::Key_Down);
    press(w.window.get(), Qt::Key_Return);
    ASSERT_TRUE(picked.waitDone());
    // Return with no rows and an empty search finishes with the selection exactly as given.
    EXPECT_EQ(picked.value(), (std::vector<std::int64_t>{42}));
}

TEST(TagPicker, DismissingDropsTheChoicesMade)
{
    HostedWindow w;
    FakeCreate fake;
    Started<std::optional<std::vector<std::int64_t>>> picked(showTagPicker(w.page, fake.tag(), {}, tags));
    // Meeting is chosen and then Esc is pressed: the wait ends with no value, so the choice is
    // dropped.
    QTest::mouseClick(row(w.window.get(), QStringLiteral("Meeting")), Qt::LeftButton);
    press(w.window.get(), Qt::Key_Escape);
    ASSERT_TRUE(picked.waitDone());
    EXPECT_FALSE(picked.value());
}

TEST(TimePicker, ShowsTheUsersClockAndGivesTheChosenTime)
{
    const struct {
        bool use24;
        QTime initial;
        int hourMin, hourMax;
        QString hourShown;
        bool pickPm;
        QTime expected;
    } cases[] = {
        {true, QTime(9, 5), 0, 23, QStringLiteral("09"), false, QTime(9, 5)},
        {true, QTime(0, 30), 0, 23, QStringLiteral("00"), false, QTime(0, 30)},
        {false, QTime(0, 30), 1, 12, QStringLiteral("12"), false, QTime(0, 30)},
        {false, QTime(0, 30), 1, 12, QStringLiteral("12"), true, QTime(12, 30)},
        {false, QTime(15, 45), 1, 12, QStringLiteral("3"), false, QTime(15, 45)},
    };
    // Restored at the end so later tests see the same setting as before.
    const bool before = use24HourFormat();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.initial.toString().toStdString() + (c.use24 ? " 24h" : " 12h"));
        setUse24HourFormat(c.use24);
        HostedWindow w;
        Started<std::optional<QTime>> picked(showAppTimePicker(w.page, c.initial));
        auto *hour = findShown<QSpinBox>(w.window.get(), QStringLiteral("hourField"));
        ASSERT_TRUE(hour);
        EXPECT_EQ(hour->minimum(), c.hourMin);
        EXPECT_EQ(hour->maximum(), c.hourMax);
        EXPECT_EQ(hour->text(), c.hourShown);
        // The AM and PM buttons show only in 12-hour mode.
        EXPECT_EQ(bool(findShown(w.window.get(), QStringLiteral("periodAm"))), !c.use24);
        if (c.pickPm)
            QTest::mouseClick(findShown<QPushButton>(w.window.get(), QStringLiteral("periodPm")), Qt::LeftButton);
        QTest::mouseClick(findShown<QPushButton>(w.window.get(), QStringLiteral("timeOk")), Qt::LeftButton);
        ASSERT_TRUE(picked.waitDone());
        EXPECT_EQ(picked.value(), c.expected);
    }
    // A typed time and Enter confirm it; Cancel gives nothing.
    setUse24HourFormat(true);
    {
        HostedWindow w;
        Started<std::optional<QTime>> picked(showAppTimePicker(w.page, QTime(9, 5)));
        // The minute is set and confirmed with Return in 24-hour mode, giving 09:45.
        auto *minute = findShown<QSpinBox>(w.window.get(), QStringLiteral("minuteField"));
        minute->setValue(45);
        QTest::keyClick(minute, Qt::Key_Return);
        ASSERT_TRUE(picked.waitDone());
        EXPECT_EQ(picked.value(), QTime(9, 45));
    }
    {
        HostedWindow w;
        Started<std::optional<QTime>> picked(showAppTimePicker(w.page, QTime(9, 5)));
        // Cancel ends the wait with no time.
        QTest::mouseClick(findShown<QPushButton>(w.window.get(), QStringLiteral("timeCancel")), Qt::LeftButton);
        ASSERT_TRUE(picked.waitDone());
        EXPECT_FALSE(picked.value());
    }
    setUse24HourFormat(before);
}

TEST(TimePicker, TabMovesBetweenTheFieldsAndTypedDigitsFillTheFocusedOne)
{
    // Keys as typed: "\t" is Tab, "<" is Shift+Tab, anything else a digit.
    const struct {
        bool use24;
        QString keys;
        QTime expected;
    } cases[] = {
        {true, QStringLiteral("09\t30"), QTime(9, 30)},     {true, QStringLiteral("\t45"), QTime(14, 45)},
        {true, QStringLiteral("09\t30<11"), QTime(11, 30)}, {true, QStringLiteral("7\t5"), QTime(7, 5)},
        {false, QStringLiteral("9\t30"), QTime(21, 30)},
    };
    const bool before = use24HourFormat();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys.toStdString() + (c.use24 ? " 24h" : " 12h"));
        setUse24HourFormat(c.use24);
        HostedWindow w;
        Started<std::optional<QTime>> picked(showAppTimePicker(w.page, QTime(14, 5)));
        auto *hour = findShown<QSpinBox>(w.window.get(), QStringLiteral("hourField"));
        ASSERT_TRUE(hour);
        // Keys are sent to whatever has focus, so the hour field must take it first.
        ASSERT_TRUE(waitUntil([&] { return hour->hasFocus(); }));
        for (const QChar key : c.keys) {
            QWidget *focused = QApplication::focusWidget();
            ASSERT_TRUE(focused);
            if (key == QLatin1Char('\t'))
                QTest::keyClick(focused, Qt::Key_Tab);
            else if (key == QLatin1Char('<'))
                QTest::keyClick(focused, Qt::Key_Backtab, Qt::ShiftModifier);
            else
                QTest::keyClick(focused, key.toLatin1());
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(picked.waitDone());
        ASSERT_TRUE(picked.value());
        // Compared as HH:mm text so a failure prints readable times.
        EXPECT_EQ(picked.value()->toString(QStringLiteral("HH:mm")).toStdString(),
                  c.expected.toString(QStringLiteral("HH:mm")).toStdString());
    }
    setUse24HourFormat(before);
}

TEST(ConfirmDestructive, OnlyTheConfirmButtonSaysYes)
{
    const struct {
        const char *name;
        std::function<void(HostedWindow &)> act;
        bool expected;
    } cases[] = {
        {"confirm",
         [](HostedWindow &w) {
             QTest::mouseClick(findShown<QPushButton>(w.window.get(), QStringLiteral("confirmButton")), Qt::LeftButton);
         },
         true},
        {"cancel",
         [](HostedWindow &w) {
             QTest::mouseClick(findShown<QPushButton>(w.window.get(), QStringLiteral("confirmCancel")), Qt::LeftButton);
         },
         false},
        {"Esc", [](HostedWindow &w) { QTest::keyClick(w.host->top(), Qt::Key_Escape); }, false},
        {"scrim",
         [](HostedWindow &w) {
             QTest::mouseClick(findShown(w.host, QStringLiteral("modalScrim")), Qt::LeftButton, {}, QPoint(3, 3));
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostedWindow w;
        // The third argument is the confirm button's text, and the button carries the "danger"
        // variant.
        Started<bool> answer(confirmDestructive(w.page, QStringLiteral("Delete tag?"),
                                                QStringLiteral("This cannot be undone."),
                                                QStringLiteral("Delete tag")));
        auto *confirm = findShown<QPushButton>(w.window.get(), QStringLiteral("confirmButton"));
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->text(), QStringLiteral("Delete tag"));
        EXPECT_EQ(confirm->property("variant").toString(), QStringLiteral("danger"));
        c.act(w);
        ASSERT_TRUE(answer.waitDone());
        // Only the confirm button answers true; cancel, Esc and the scrim all give false.
        EXPECT_EQ(answer.value(), c.expected);
    }
}

} // namespace
