// Renders the shared components, the pickers and the overlays at the narrow
// window width to PNG files, for a person to look at. The files go to the
// folder in CORVANE_GALLERY_DIR (a temporary folder when it is not set); the
// checks keep every piece inside its window.
#include "widgets/brand_logo.h"
#include "widgets/button_look.h"
#include "widgets/confirm_dialog.h"
#include "widgets/date_pickers.h"
#include "widgets/empty_state.h"
#include "widgets/entry_meta.h"
#include "widgets/entry_title.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"
#include "widgets/message_bar.h"
#include "widgets/page_body.h"
#include "widgets/picker_chip.h"
#include "widgets/pickers.h"
#include "widgets/plain_label.h"
#include "widgets/project_label.h"
#include "widgets/share_meter.h"
#include "widgets/skeleton.h"
#include "widgets/spinner.h"
#include "widgets/square_icon_button.h"
#include "widgets/surface_card.h"
#include "widgets/tag_chip.h"
#include "widgets/time_picker.h"

#include "state/app_messages.h"
#include "support/temp_dir.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "widget_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace corvane;
using namespace corvane::test;

namespace {

// Test fixture shared by both gallery tests: SetUp chooses the output folder once per test, save
// writes one PNG there, and expectInside checks the layout. Call save before expectInside, so the
// picture exists even when a check fails.
class Gallery : public testing::Test {
protected:
    void SetUp() override
    {
        // The variable counts only when it is set and not empty; an empty value falls through to
        // the temporary folder, the same as an unset one.
        if (const char *dir = std::getenv("CORVANE_GALLERY_DIR"); dir && *dir) {
            m_dir = QString::fromLocal8Bit(dir);
            // mkpath also creates any missing parent folders; its result is not checked here, so
            // an unwritable folder shows up only as a failed save.
            QDir().mkpath(m_dir);
        } else {
            // m_temp is constructed before SetUp runs, so its path is ready here.
            m_dir = m_temp.path();
        }
    }

    // The ASSERT inside this void helper returns only from save, not from the calling test, which
    // goes on to expectInside.
    void save(QWidget *w, const QString &name)
    {
        // Lay out what the last changes asked for, as the event loop would before painting.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // For example, the name "components" becomes "components.png" in m_dir. The ".png" suffix
        // is what makes QPixmap::save choose the PNG format.
        const QString path = QDir(m_dir).filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(w->grab().save(path)) << path.toStdString();
    }

    // Every shown text or control lies inside the window, none cut at its edge.
    static void expectInside(QWidget *window)
    {
        // The window's own rect, which starts at 0,0, so each child's box must be mapped into the
        // window's coordinates before comparing.
        const QRect area = window->rect();
        // findChildren searches recursively, so nested widgets are checked too, not just direct
        // children.
        for (QWidget *w : window->findChildren<QWidget *>()) {
            // Hidden widgets are skipped, as are the overlay's scrim and host (found by object
            // name) and anything whose parent is a scroll area.
            if (!w->isVisible() || w->objectName() == QStringLiteral("modalScrim") ||
                w->objectName() == QStringLiteral("modalHost") || qobject_cast<QScrollArea *>(w->parentWidget()))
                continue;
            // Children of scroll areas may scroll out of view.
            bool scrolled = false;
            // Walks every ancestor up to the top, so a widget nested at any depth under a scroll
            // area is skipped, not only its direct children.
            for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
                if (qobject_cast<QScrollArea *>(p))
                    scrolled = true;
            if (scrolled)
                continue;
            // For example, a child at 16,300 in window coordinates with size 528x40 spans x 16 to
            // 543, which lies inside a 560-wide window.
            const QRect box(w->mapTo(window, QPoint(0, 0)), w->size());
            // QRect::contains(QRect) needs the whole box inside the area, so a widget that sticks
            // out by a single pixel fails; the message names its class, object name and geometry.
            EXPECT_TRUE(area.contains(box))
                << w->metaObject()->className() << " " << w->objectName().toStdString() << " at " << box.x() << ","
                << box.y() << " " << box.width() << "x" << box.height();
        }
    }

    QString m_dir;
    TempDir m_temp;
};

// Heading for each group of the sheet: the title in upper case, 11.5 DemiBold, in the hint colour.
// The 8-pixel top margin adds space above the group.
QWidget *section(const QString &title, QWidget *parent)
{
    QLabel *l = plainLabel(title.toUpper(), appFont(11.5, QFont::DemiBold), colours::hint, parent);
    l->setContentsMargins(0, 8, 0, 0);
    return l;
}

TEST_F(Gallery, SharedComponents)
{
    // The window lives on the stack; every widget given to its layouts ends up owned by it and is
    // deleted with it.
    QWidget window;
    window.setObjectName(QStringLiteral("gallery"));
    window.setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header band with the reversed logo.
    auto *bar = new QWidget(&window);
    bar->setProperty("appBar", true);
    // Without WA_StyledBackground, a plain QWidget does not paint a style-sheet background.
    bar->setAttribute(Qt::WA_StyledBackground);
    // A fixed vertical policy keeps the band at its hint height instead of sharing the window's
    // extra height.
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 10, 16, 10);
    auto *logo = new BrandLogo(28, bar);
    barLayout->addWidget(logo);
    barLayout->addStretch();
    barLayout->addWidget(plainLabel(QStringLiteral("/  Time tracker"), appFont(14, QFont::Medium), 0xFFFFFFFF, bar));
    outer->addWidget(bar);

    // The widget has no parent yet; it gets one once PageBody takes it.
    auto *content = new QWidget;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(16, 12, 16, 16);
    col->setSpacing(8);

    col->addWidget(section(QStringLiteral("Projects and entries"), content));
    auto *cardBody = new QWidget;
    auto *cardCol = new QVBoxLayout(cardBody);
    cardCol->setContentsMargins(0, 0, 0, 0);
    cardCol->setSpacing(8);
    cardCol->addWidget(new ProjectLabel(QStringLiteral("#C2410C"), QStringLiteral("Website relaunch"),
                                        QStringLiteral("Northwind Ltd"), 14, 1));
    // Edge cases: no colour, and a client name padded with spaces.
    cardCol->addWidget(new ProjectLabel(std::nullopt, QStringLiteral("Internal"), QStringLiteral(" internal "), 13, 1));
    cardCol->addWidget(
        new ProjectLabel(QStringLiteral("#0EA5E9"),
                         QStringLiteral("A project with a very long name that cannot fit on one line of the card"),
                         QStringLiteral("Contoso Pharmaceuticals"), 14, 1));
    cardCol->addWidget(new EntryTitle(QStringLiteral("Design review"), QStringLiteral("Go through the new header"), 14,
                                      QStringLiteral("Add description")));
    // Edge case: the description differs from the title only in case and surrounding spaces.
    cardCol->addWidget(new EntryTitle(QStringLiteral("Design review"), QStringLiteral(" design REVIEW"), 14,
                                      QStringLiteral("Add description")));
    // Neither a title nor a description, only the placeholder text.
    cardCol->addWidget(new EntryTitle(std::nullopt, std::nullopt, 14, QStringLiteral("Add description")));
    cardCol->addWidget(
        new EntryTitle(QStringLiteral("Quarterly planning"),
                       QStringLiteral("Write up the notes from the planning meeting, send them round to everyone, book "
                                      "the follow-up "
                                      "and update the roadmap with what was agreed for the next two quarters"),
                       14, QStringLiteral("Add description")));
    const std::vector<Tag> tags = {{1, QStringLiteral("Billable"), QStringLiteral("#16A34A")},
                                   {2, QStringLiteral("Meeting"), QStringLiteral("#C2410C")},
                                   {3, QStringLiteral("Urgent"), QStringLiteral("#B91C1C")},
                                   {4, QStringLiteral("Follow-up"), QStringLiteral("#7C3AED")},
                                   {5, QStringLiteral("Research"), QStringLiteral("#0EA5E9")}};
    cardCol->addWidget(new EntryMeta(new ProjectLabel(QStringLiteral("#7C3AED"), QStringLiteral("Mobile app"),
                                                      QStringLiteral("Fabrikam"), 12.5, 1),
                                     tags));
    col->addWidget(new SurfaceCard(cardBody, 14, Qt::white, 1));

    col->addWidget(section(QStringLiteral("Chips and buttons"), content));
    auto *chips = new QWidget;
    auto *chipFlow = new FlowLayout(chips, 8, 8);
    chipFlow->addWidget(new PickerChip(Icon::task, QStringLiteral("Design review"), QStringLiteral("Task"),
                                       QStringLiteral("Choose a task (optional)"), [] {}));
    // No callback here, so this chip has no action; its hint asks for a project first.
    chipFlow->addWidget(new PickerChip(Icon::task, std::nullopt, QStringLiteral("Task"),
                                       QStringLiteral("Choose a project first"), nullptr));
    chipFlow->addWidget(new PickerChip(Icon::tag, std::nullopt, QStringLiteral("Tags"),
                                       QStringLiteral("Choose tags (optional)"), [] {},
                                       {new TagChip(tags[0]), new TagChip(tags[1])}));
    chipFlow->addWidget(
        new PickerChip(Icon::clock, QStringLiteral("09:00"), QStringLiteral("Start"), QStringLiteral("Start"), [] {}));
    chipFlow->addWidget(new SquareIconButton(
        Icon::edit, QStringLiteral("Switch to manual mode"), [] {}, false));
    chipFlow->addWidget(new SquareIconButton(
        Icon::timer, QStringLiteral("Switch to timer mode"), [] {}, true));
    // The second edge case of a button with no action.
    chipFlow->addWidget(new SquareIconButton(Icon::remove, QStringLiteral("No action"), nullptr, false));
    col->addWidget(chips);

    auto *buttons = new QWidget;
    auto *buttonFlow = new FlowLayout(buttons, 8, 8);
    const std::pair<const char *, ButtonLook> looks[] = {{"Save", ButtonLook::filled},
                                                         {"Cancel", ButtonLook::outlined},
                                                         {"Delete project", ButtonLook::danger},
                                                         {"Delete", ButtonLook::dangerOutline},
                                                         {"Try again", ButtonLook::text}};
    for (const auto &[text, look] : looks) {
        auto *b = new QPushButton(QString::fromUtf8(text));
        setButtonLook(b, look);
        buttonFlow->addWidget(b);
    }
    auto *disabled = new QPushButton(QStringLiteral("Sign in"));
    setButtonLook(disabled, ButtonLook::filled);
    // Disabled as well, so the filled look can be checked in its disabled state.
    disabled->setEnabled(false);
    buttonFlow->addWidget(disabled);
    buttonFlow->addWidget(new Spinner(18));
    col->addWidget(buttons);

    auto *fields = new QWidget;
    auto *fieldRow = new QHBoxLayout(fields);
    fieldRow->setContentsMargins(0, 0, 0, 0);
    auto *field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Add a description"));
    auto *filled = new QLineEdit(QStringLiteral("Typed text"));
    auto *check = new QCheckBox(QStringLiteral("Remember me"));
    check->setChecked(true);
    fieldRow->addWidget(field, 1);
    fieldRow->addWidget(filled, 1);
    fieldRow->addWidget(check);
    col->addWidget(fields);

    col->addWidget(section(QStringLiteral("Meters and placeholders"), content));
    // Both ends of the meter, an almost empty share (0.001) and one in the middle.
    for (double share : {0.0, 0.001, 0.42, 1.0})
        col->addWidget(new ShareMeter(share, colour(colours::accent)));
    auto *progress = new QProgressBar;
    // A range of 0 to 0 turns QProgressBar into a busy indicator with no value.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    col->addWidget(progress);
    auto *skeletons = new QWidget;
    auto *skeletonCol = new QVBoxLayout(skeletons);
    skeletonCol->setContentsMargins(0, 0, 0, 0);
    // No fixed width here, against 220 below.
    skeletonCol->addWidget(new SkeletonBox(std::nullopt, 14));
    skeletonCol->addWidget(new SkeletonBox(220, 14));
    col->addWidget(new SkeletonPulse(skeletons));

    auto *icons = new QWidget;
    auto *iconFlow = new FlowLayout(icons, 6, 6);
    // Draws each Icon value from 0 through Icon::inbox, one 20x20 pixmap per value. Values that
    // come after inbox are not drawn.
    for (int i = 0; i <= int(Icon::inbox); ++i) {
        auto *l = new QLabel;
        l->setPixmap(makeIcon(Icon(i), colour(colours::secondaryText)).pixmap(20, 20));
        iconFlow->addWidget(l);
    }
    col->addWidget(icons);

    col->addWidget(new EmptyState(Icon::inbox, QStringLiteral("No time entries yet"),
                                  QStringLiteral("Start the timer or add time by hand.")));
    col->addStretch();
    outer->addWidget(new PageBody(content));

    // Fixes the width at 560 first, so the second resize works from the narrow width. That second
    // call overrides this height.
    window.resize(560, window.heightForWidth(560) > 0 ? window.heightForWidth(560) : 1200);
    // The height is at least 1100: a size hint of 1400 gives 1400, one of 900 gives 1100.
    window.resize(560, std::max(window.sizeHint().height(), 1100));
    window.show();
    // Checked after show, before the picture is saved.
    EXPECT_TRUE(logo->isLoaded());
    save(&window, QStringLiteral("components"));
    expectInside(&window);
}

// Takes every argument by value, so the lists live in the coroutine frame for as long as the
// picker stays open. Wrapping showTagPicker also hands spawn a Task<> with no result.
QCoro::Task<> openTags(QWidget *page, CreateTag create, std::vector<std::int64_t> ids, std::vector<Tag> list)
{
    co_await showTagPicker(page, std::move(create), std::move(ids), std::move(list));
}

TEST_F(Gallery, PickersAndOverlays)
{
    const std::vector<Task> tasks = {{1, 7, QStringLiteral("Design")},
                                     {2, 7, QStringLiteral("Review")},
                                     {3, 7, QStringLiteral("Code review")}};
    const std::vector<Tag> tags = {{5, QStringLiteral("Billable"), QStringLiteral("#16A34A")},
                                   {6, QStringLiteral("Meeting"), QStringLiteral("#C2410C")}};
    const auto createTask = [](QString name) -> QCoro::Task<Task> { co_return Task{9, 7, name}; };
    const auto createTag = [](QString name) -> QCoro::Task<Tag> {
        co_return Tag{9, name, QString::fromLatin1("#000000")};
    };

    struct Shot {
        const char *name;
        std::function<void(HostedWindow &)> open;
    };
    // Each shot opens one overlay on a fresh window; the loop below saves it, checks it and then
    // closes it.
    const Shot shots[] = {
        {"task-picker",
         [&](HostedWindow &w) {
             // A lambda that is called at once, passing the data in as parameters rather than
             // captures. Parameters are copied into the coroutine frame, while captures would live
             // in the temporary lambda, which is gone once the coroutine suspends.
             spawn([](QWidget *page, std::vector<Task> list, CreateTask create) -> QCoro::Task<> {
                 co_await showTaskPicker(page, create, 2, list);
             }(w.page, tasks, createTask));
             // Runs after the picker is shown, so the search field exists by the time findShown
             // looks for it.
             findShown<QLineEdit>(w.window.get(), QStringLiteral("pickerSearch"))->setText(QStringLiteral("re"));
         }},
        {"tag-picker", [&](HostedWindow &w) { spawn(openTags(w.page, createTag, {6}, tags)); }},
        {"tag-picker-empty", [&](HostedWindow &w) { spawn(openTags(w.page, createTag, {}, {})); }},
        {"time-picker",
         [](HostedWindow &w) {
             spawn([](QWidget *page) -> QCoro::Task<> { co_await showAppTimePicker(page, QTime(9, 30)); }(w.page));
         }},
        {"date-picker",
         [](HostedWindow &w) {
             spawn([](QWidget *page) -> QCoro::Task<> {
                 co_await showAppDatePicker(page, QDate(2026, 3, 5), QDate(2020, 1, 1), QDate(2026, 12, 31));
             }(w.page));
         }},
        {"range-picker",
         [](HostedWindow &w) {
             spawn([](QWidget *page) -> QCoro::Task<> {
                 const DateRange week{QDate(2026, 3, 2), QDate(2026, 3, 8)};
                 co_await showDateRangePicker(page, QDate(2021, 1, 1), QDate(2027, 1, 1), week);
             }(w.page));
         }},
        {"confirm",
         [](HostedWindow &w) {
             spawn([](QWidget *page) -> QCoro::Task<> {
                 co_await confirmDestructive(page, QStringLiteral("Delete project?"),
                                             QStringLiteral("Its 12 time entries (3h 20m) are deleted with it. This "
                                                            "cannot be undone."),
                                             QStringLiteral("Delete project"));
             }(w.page));
         }},
    };
    for (const Shot &shot : shots) {
        SCOPED_TRACE(shot.name);
        // 560 is the narrow window width the gallery targets.
        HostedWindow w(QSize(560, 820));
        w.page->setAutoFillBackground(true);
        shot.open(w);
        // Stops the shot if the overlay did not open, since dismissing it below needs a top
        // overlay.
        ASSERT_TRUE(w.host->top());
        save(w.window.get(), QString::fromLatin1(shot.name));
        expectInside(w.window.get());
        // Closes the overlay and waits until the host is empty. This lets the spawned coroutine
        // end before the window is destroyed at the end of the loop body.
        w.host->top()->dismiss();
        ASSERT_TRUE(waitUntil([&] { return w.host->count() == 0; }));
    }

    HostedWindow w(QSize(560, 820));
    w.page->setAutoFillBackground(true);
    AppMessenger messenger;
    new MessageBar(w.window.get(), messenger);
    // A long message, so the bar must wrap its text within the 560-pixel width.
    messenger.show(QStringLiteral("This needs a connection. Your time is still saved on this computer; try again when "
                                  "you're back online."));
    save(w.window.get(), QStringLiteral("message-bar"));
    expectInside(w.window.get());
}

} // namespace
