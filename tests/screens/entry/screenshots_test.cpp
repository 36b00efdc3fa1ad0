// Renders the entry form's tag picker in the narrow window to PNG files, to be
// looked at: before a tag is made in it, with the new name typed, and after.
// Into $CORVANE_SCREENSHOT_DIR when set, else into a temporary folder.
#include "screens/entry/time_entry_form_dialog.h"
#include "screens/screenshot_folder.h"
#include "screens/tracker_fixture.h"
#include "utils/async.h"

#include <QLineEdit>
#include <QPushButton>

using namespace corvane;
using namespace corvane::test;

namespace {

class EntryScreenshots : public TrackerTest {
protected:
    static QCoro::Task<> runForm(QWidget *context, WorkspaceScope *scope, Clock clock)
    {
        TimeEntryFormDialog::Options options;
        co_await showTimeEntryForm(context, *scope, std::move(clock), std::move(options));
    }

    ScreenshotFolder folder;
};

// Done stays where it was drawn or lower as the made tag lengthens the list.
TEST_F(EntryScreenshots, TheTagPickerAsATagIsMade)
{
    for (const char *name : {"billable", "meeting", "urgent"})
        model.addTag(ws, name);
    loadScope(Mode::online);
    QWidget *window = show(std::make_unique<QWidget>(), QSize(560, 820));
    spawn(runForm(window, scope.get(), clock()));
    ModalDialog *form = shownDialog(QStringLiteral("timeEntryForm"));
    ASSERT_TRUE(form);
    QTest::mouseClick(find<QWidget>(form, QStringLiteral("tagsField")), Qt::LeftButton);
    ModalDialog *picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = shownDialog(QStringLiteral("searchPicker"))) != nullptr; }));
    auto *done = find<QPushButton>(picker, QStringLiteral("pickerDone"));
    const auto doneAt = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return done->mapTo(window, QPoint(0, 0)).y();
    };
    const QColor accent(0xC2, 0x41, 0x0C);
    folder.save(window, QStringLiteral("tag_picker_before_560x820"), accent);
    const int before = doneAt();

    auto *search = find<QLineEdit>(picker, QStringLiteral("pickerSearch"));
    QTest::keyClicks(search, QStringLiteral("Travel"));
    folder.save(window, QStringLiteral("tag_picker_typed_560x820"), accent);
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return search->text().isEmpty(); }));
    folder.save(window, QStringLiteral("tag_picker_after_560x820"), accent);
    EXPECT_GE(doneAt(), before);
    QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("searchPicker")) == nullptr; }));
}

} // namespace
