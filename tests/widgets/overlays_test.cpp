/*
 * Drives the modal host, the message bar and the navigator through real Qt events. Each modal test
 * builds a HostedWindow, opens a dialog with showModalFor and wraps the returned task in Started.
 * It then closes the dialog by key, click, deletion or window teardown and checks the value the
 * wait ends with. answerDialog builds a dialog whose button finishes with 42, and topScrim finds
 * the top shown scrim so a click lands outside the dialog. The message bar tests share BarCase,
 * whose field order makes the window and the messenger exist before the bar is built on them.
 */
#include "widgets/message_bar.h"
#include "widgets/modal_host.h"
#include "widgets/navigator.h"

#include "state/app_messages.h"
#include "widget_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

// A dialog with a field and a button that finishes with 42.
ModalDialogFor<int> *answerDialog(const QString &name)
{
    // Made without a parent and handed to showModalFor by each caller; the deletion case deletes
    // it outright.
    auto *dialog = new ModalDialogFor<int>;
    dialog->setObjectName(name);
    auto *layout = new QVBoxLayout(dialog);
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("field"));
    auto *ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("ok"));
    // The button is the only way this dialog finishes with a value. Esc, the scrim and deletion
    // give none, which the close cases expect as an empty optional.
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->finish(42); });
    layout->addWidget(field);
    layout->addWidget(ok);
    dialog->setInitialFocus(field);
    return dialog;
}

QWidget *topScrim(ModalHost *host)
{
    // Scans the direct children named modalScrim from the last back to the first and returns the
    // first one visible. It gives nullptr when none is visible.
    const auto layers = host->findChildren<QWidget *>(QStringLiteral("modalScrim"), Qt::FindDirectChildrenOnly);
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        if ((*it)->isVisible())
            return *it;
    return nullptr;
}

TEST(ModalHost, EachWayOfClosingGivesItsResult)
{
    const struct {
        const char *name;
        std::function<void(ModalHost *, ModalDialog *)> close;
        std::optional<int> expected;
    } cases[] = {
        {"Esc in the dialog's field",
         [](ModalHost *, ModalDialog *d) { QTest::keyClick(d->findChild<QLineEdit *>(), Qt::Key_Escape); },
         {}},
        {"click on the scrim",
         [](ModalHost *h, ModalDialog *) { QTest::mouseClick(topScrim(h), Qt::LeftButton, {}, QPoint(4, 4)); },
         {}},
        {"the dialog's own button",
         [](ModalHost *, ModalDialog *d) { QTest::mouseClick(d->findChild<QPushButton *>(), Qt::LeftButton); }, 42},
        {"the dialog deleted while shown", [](ModalHost *, ModalDialog *d) { delete d; }, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostedWindow w;
        auto *dialog = answerDialog(QStringLiteral("answer"));
        // By the time Started is built, the dialog is already on the host: the next lines check it
        // without waiting.
        Started<std::optional<int>> shown(showModalFor<int>(w.page, dialog));
        ASSERT_EQ(w.host->top(), dialog);
        EXPECT_TRUE(dialog->isShown());
        EXPECT_TRUE(w.host->isVisible());
        // A click on the dialog itself leaves it open.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
        ASSERT_TRUE(dialog->isShown());
        c.close(w.host, dialog);
        // Every close path must end the wait, and the value is 42 only for the button.
        ASSERT_TRUE(shown.waitDone());
        EXPECT_EQ(shown.value(), c.expected);
        // Polled, so the host's emptying and hiding may come after the wait ends.
        EXPECT_TRUE(waitUntil([&] { return w.host->count() == 0 && !w.host->isVisible(); }));
    }
}

TEST(ModalHost, EscClosesOnlyTheTopDialogAndTheOneBelowTakesTheKeysAgain)
{
    HostedWindow w;
    auto *lower = answerDialog(QStringLiteral("lower"));
    Started<std::optional<int>> first(showModalFor<int>(w.page, lower));
    // A picker opened from inside a dialog finds the same host.
    auto *upper = answerDialog(QStringLiteral("upper"));
    // Opening from the lower dialog's field rather than the page shows that a widget inside a
    // dialog reaches the same host.
    Started<std::optional<int>> second(showModalFor<int>(lower->findChild<QLineEdit *>(), upper));
    EXPECT_EQ(w.host->count(), 2);
    QTest::keyClick(upper->findChild<QLineEdit *>(), Qt::Key_Escape);
    ASSERT_TRUE(second.waitDone());
    EXPECT_FALSE(second.value());
    // Esc ended only the upper wait; the lower dialog stays shown and its wait stays open.
    EXPECT_FALSE(first.done());
    EXPECT_TRUE(lower->isShown());
    // The scrim now on top belongs to the lower dialog, and clicking it ends that wait with no
    // value.
    QTest::mouseClick(topScrim(w.host), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(first.waitDone());
    EXPECT_FALSE(first.value());
}

TEST(ModalHost, TheKeysGoBackWhereTheyWereOrNowhere)
{
    // A chip first in the window, whose focus would show, and a field.
    enum class Before { field, nothing, fieldGone, fieldHidden };
    const struct {
        const char *name;
        Before before;
        bool fieldFocused;
    } cases[] = {
        {"back to the field that had them", Before::field, true},
        {"nothing had them", Before::nothing, false},
        {"the field went meanwhile", Before::fieldGone, false},
        {"the field was hidden meanwhile", Before::fieldHidden, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostedWindow w;
        auto *chip = new QPushButton(QStringLiteral("Chip"), w.page);
        auto *field = new QLineEdit(w.page);
        field->move(0, 40);
        chip->show();
        field->show();
        // In the nothing case no widget is focused, and the wait checks that the field's focus
        // matches the case.
        if (c.before != Before::nothing)
            field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus() == (c.before != Before::nothing); }));
        auto *dialog = answerDialog(QStringLiteral("answer"));
        Started<std::optional<int>> shown(showModalFor<int>(w.page, dialog));
        // Opening the dialog takes the keys from the field.
        EXPECT_FALSE(field->hasFocus());
        // The field is deleted or hidden while the dialog is open, so the host has nowhere valid
        // to hand the keys back.
        if (c.before == Before::fieldGone)
            delete field;
        else if (c.before == Before::fieldHidden)
            field->hide();
        QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
        ASSERT_TRUE(shown.waitDone());
        // One more event pass lets any focus change after the close land before the checks.
        QCoreApplication::processEvents();
        // The chip, first in the window, must never pick up the keys. They go back to the field
        // only when it still exists and shows, and otherwise no widget has them.
        EXPECT_FALSE(chip->hasFocus());
        if (c.fieldFocused)
            EXPECT_EQ(QApplication::focusWidget(), field);
        else
            EXPECT_FALSE(QApplication::focusWidget());
    }
}

TEST(ModalHost, AWindowClosedUnderAnOpenDialogStillEndsTheWait)
{
    auto w = std::make_unique<HostedWindow>();
    Started<std::optional<int>> shown(showModalFor<int>(w->page, answerDialog(QStringLiteral("answer"))));
    // Destroying the window with the dialog open still completes the wait, with no value.
    w.reset();
    ASSERT_TRUE(shown.waitDone());
    EXPECT_FALSE(shown.value());
}

TEST(ModalHost, ADialogOpenedWhereThereIsNoHostFails)
{
    QWidget loose;
    // No HostedWindow is around this widget: the task is done at once, and reading its value
    // rethrows NoModalHost.
    Started<std::optional<int>> shown(showModalFor<int>(&loose, new ModalDialogFor<int>));
    ASSERT_TRUE(shown.done());
    EXPECT_THROW(shown.value(), NoModalHost);
}

TEST(ModalHost, TheDialogFitsANarrowWindow)
{
    HostedWindow w(QSize(300, 400));
    auto *dialog = answerDialog(QStringLiteral("answer"));
    // The dialog asks for 420 in a 300-wide window, so it must shrink to at most 300 − 32 = 268
    // and lie wholly inside.
    dialog->setPreferredWidth(420);
    Started<std::optional<int>> shown(showModalFor<int>(w.page, dialog));
    const QRect inWindow(dialog->mapTo(w.window.get(), QPoint(0, 0)), dialog->size());
    EXPECT_TRUE(w.window->rect().contains(inWindow)) << inWindow.x() << "," << inWindow.width();
    EXPECT_LE(dialog->width(), 300 - 32);
    dialog->dismiss();
    ASSERT_TRUE(shown.waitDone());
}

// Members are built in declaration order, so the window and the messenger exist before the bar
// that takes both. The messenger's 60 ms is what the first bar test waits out for the bar to hide.
struct BarCase {
    HostedWindow w;
    AppMessenger messenger{std::chrono::milliseconds(60)};
    MessageBar *bar = new MessageBar(w.window.get(), messenger);
};

TEST(MessageBar, ANewMessageReplacesTheShownOneAndTheMessengersTimerTakesItAway)
{
    BarCase c;
    EXPECT_TRUE(c.messenger.isMounted());
    EXPECT_FALSE(c.bar->isVisible());
    c.messenger.show(QStringLiteral("First"));
    // The second message replaces the first at once rather than queueing behind it.
    c.messenger.show(QStringLiteral("Second"));
    EXPECT_TRUE(c.bar->isVisible());
    EXPECT_EQ(c.bar->text(), QStringLiteral("Second"));
    EXPECT_EQ(findShown<QLabel>(c.w.window.get(), QStringLiteral("messageBarText"))->text(), QStringLiteral("Second"));
    // Floating inside the window near its bottom edge.
    EXPECT_TRUE(c.w.window->rect().contains(c.bar->geometry()));
    EXPECT_GT(c.bar->geometry().top(), c.w.window->height() / 2);
    // The bar hides on the messenger's timer alone, with no call from the test, and its text is
    // cleared then.
    EXPECT_TRUE(waitUntil([&] { return !c.bar->isVisible(); }));
    EXPECT_EQ(c.bar->text(), QString());
}

TEST(MessageBar, TextsFromOutsideArePlainAndTheBarLeavesTheMessengerWhenItGoes)
{
    BarCase c;
    // Markup and an ampersand show as typed because the label's format is PlainText.
    c.messenger.show(QStringLiteral("<b>Project</b> & co"));
    auto *label = findShown<QLabel>(c.w.window.get(), QStringLiteral("messageBarText"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // Deleting the bar unmounts it from the messenger, which also drops its current message.
    delete c.bar;
    EXPECT_FALSE(c.messenger.isMounted());
    EXPECT_FALSE(c.messenger.current());
}

TEST(Navigator, PushAndPopKeepTheRoot)
{
    Navigator navigator;
    auto *root = new QWidget;
    navigator.setRoot(root);
    // QPointer lets the test see the popped page deleted later without keeping a dangling pointer.
    QPointer<QWidget> second = new QWidget;
    navigator.push(second);
    auto *inner = new QWidget(second);
    // of() answers for a child of a pushed page, not just for the page itself.
    EXPECT_EQ(Navigator::of(inner), &navigator);
    EXPECT_EQ(navigator.top(), second);
    EXPECT_EQ(navigator.depth(), 2);
    EXPECT_TRUE(navigator.pop());
    EXPECT_EQ(navigator.top(), root);
    // pop at depth 1 fails and leaves the root on top.
    EXPECT_FALSE(navigator.pop());
    EXPECT_EQ(navigator.top(), root);
    // The popped page is deleted after the pop returns, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return second.isNull(); }));
    navigator.push(new QWidget);
    navigator.push(new QWidget);
    // popToRoot drops two pushed pages in one call, back to depth 1.
    navigator.popToRoot();
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_EQ(navigator.top(), root);
}

} // namespace
