// A project the service lost (restarted without it, its other projects made
// anew): once a pull no longer lists it, nothing offers it for new time.
#include "offline/offline_session.h"
#include "screens/timesheet/grid_dialogs.h"
#include "screens/tracker/timer_screen.h"
#include "screens/tracker_fixture.h"
#include "support/focus_chain.h"
#include "utils/async.h"
#include "widgets/project_label.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMenu>

using namespace corvane;
using namespace corvane::test;

namespace {

class LostProjectTest : public TrackerTest {
protected:
    // The names of the timer card's project menu.
    QStringList cardMenu(TimerScreen *screen)
    {
        QStringList names;
        find<QAbstractButton>(screen, QStringLiteral("projectButton"))->click();
        QMenu *menu = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu && menu->objectName() == QStringLiteral("projectMenu");
        }));
        if (!menu)
            return names;
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                names << action->text();
        }
        menu->close();
        return names;
    }

    // The names the Add row dialog's project list offers, and the one it starts on.
    std::pair<QStringList, QString> addRowProjects(QWidget *context)
    {
        spawn([](QWidget *c, WorkspaceScope *s) -> QCoro::Task<> {
            auto asking = showAddRow(c, s);
            co_await asking;
        }(context, scope.get()));
        ModalDialog *dialog = shownDialog(QStringLiteral("addRowDialog"));
        EXPECT_TRUE(dialog);
        if (!dialog)
            return {};
        auto *combo = find<QComboBox>(dialog, QStringLiteral("addRowProject"));
        QStringList names;
        for (int i = 0; i < combo->count(); ++i)
            names << combo->itemText(i);
        const std::pair<QStringList, QString> shown(names, combo->currentText());
        dialog->dismiss();
        return shown;
    }
};

TEST_F(LostProjectTest, ALostDefaultProjectIsNotOfferedAndTheCardFallsBack)
{
    loadScope(Mode::offline);
    await(scope->setDefaultProject(projectId()));
    auto *screen = show(std::make_unique<TimerScreen>(*scope, clock()), QSize(560, 820));
    ASSERT_TRUE(screen->project());
    ASSERT_EQ(screen->project()->name, QStringLiteral("Website"));
    ASSERT_EQ(addRowProjects(screen).second, QStringLiteral("Website"));

    ASSERT_TRUE(model.loseProject(website));
    model.addProject(ws, "Internal");
    await(session->engineFor(ws).syncNow());
    ASSERT_TRUE(waitUntil([&] { return scope->projects()->size() == 1; }));
    QCoreApplication::processEvents();

    EXPECT_EQ(cardMenu(screen), QStringList{"Internal"});
    const auto [offered, initial] = addRowProjects(screen);
    EXPECT_EQ(offered, QStringList{"Internal"});
    EXPECT_EQ(initial, QStringLiteral("Internal"));
    // The card's project falls back as for a removed default: here the one project left.
    ASSERT_TRUE(screen->project());
    EXPECT_EQ(screen->project()->name, QStringLiteral("Internal"));
    EXPECT_EQ(find<ProjectLabel>(screen, QStringLiteral("projectLabel"))->text(), QStringLiteral("Internal"));

    // A new timer starts on it and the service takes it.
    find<QAbstractButton>(screen, QStringLiteral("timerAction"))->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && scope->runningTimer(); }));
    EXPECT_EQ(scope->runningTimer()->project->name, QStringLiteral("Internal"));
    await(session->engineFor(ws).syncNow());
    EXPECT_EQ(session->engineFor(ws).status().attention, 0);
}

// No other project changes, so an incremental pull names no projects: the
// service's refusal of the entry is what tells of the loss.
TEST_F(LostProjectTest, AProjectLearntLostFromARefusalIsNoLongerOffered)
{
    loadScope(Mode::offline);
    await(scope->setDefaultProject(projectId()));
    auto *screen = show(std::make_unique<TimerScreen>(*scope, clock()), QSize(560, 820));
    ASSERT_TRUE(cardMenu(screen).join(QString()).contains(QStringLiteral("Website")));

    ASSERT_TRUE(model.loseProject(website));
    find<QAbstractButton>(screen, QStringLiteral("timerAction"))->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && scope->runningTimer(); }));
    await(session->engineFor(ws).syncNow());
    EXPECT_EQ(session->engineFor(ws).status().attention, 1);

    ASSERT_TRUE(waitUntil([&] { return scope->projects()->empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(addRowProjects(screen).first, QStringList{});
}

} // namespace
