#pragma once

// The list screens over the dev service: a workspace scope of Ann's studio
// (or of a member's view of it) on the online client, and a window holding a
// navigator, a modal host and the app's message bar.

#include "screens/screens_fixture.h"
#include "state/app_messages.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "widgets/modal_host.h"
#include "widgets/navigator.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <memory>

namespace corvane::test {

class ListScreensTest : public ScreensTest {
protected:
    ListScreensTest() { appMessengerKey().mount(&messageHost); }

    ~ListScreensTest() override
    {
        appMessengerKey().unmount(&messageHost);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        windows.clear();
        if (scope)
            scope->dispose();
        scope.reset();
        client.reset();
    }

    // The loaded scope of the workspace as `userId` sees it (Ann, the owner, by default).
    WorkspaceScope &openScope(std::int64_t userId = 0, const QString &role = QStringLiteral("owner"))
    {
        client = std::make_unique<ApiClient>(baseUrl(), 5s, 5s);
        client->setToken(QString::fromStdString(model.issueToken(userId ? userId : user)));
        Workspace w;
        w.id = ws;
        w.name = QStringLiteral("Studio");
        w.currency = QStringLiteral("GBP");
        w.role = role;
        scope = std::make_unique<WorkspaceScope>(client.get(), nullptr, w, prefs);
        await(scope->loadAll());
        EXPECT_FALSE(scope->error()) << scope->error().value_or(QString()).toStdString();
        return *scope;
    }

    // The loaded scope of the workspace as Bob, a member who is not an owner, sees it.
    WorkspaceScope &openMemberScope()
    {
        const std::int64_t bob = model.addUser("Bob Lee", "bob@example.com", "pass-bob");
        model.addMember(ws, bob);
        return openScope(bob, QStringLiteral("member"));
    }

    // Shows the page as the root of a navigator window with a modal host.
    template <typename T> T *showPage(T *page, QSize size = QSize(560, 820))
    {
        auto navigator = std::make_unique<Navigator>();
        navigator->setRoot(page);
        Navigator *shown = show(std::move(navigator), size);
        this->navigator = shown;
        return page;
    }

    std::int64_t idOf(const std::string &uuid) const { return model.record(uuid)["id"].get<std::int64_t>(); }

    // The shown dialog of that name, waited for.
    ModalDialog *waitForDialog(const QString &name)
    {
        ModalDialog *dialog = nullptr;
        waitUntil([&] { return (dialog = shownDialog(name)) != nullptr; });
        return dialog;
    }

    // The labels of a menu's entries in order.
    static QStringList menuTexts(QMenu *menu)
    {
        QStringList out;
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                out << action->text();
        }
        return out;
    }

    static QAction *menuEntry(QMenu *menu, const QString &text)
    {
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    static QString messageShown() { return appMessengerKey().current().value_or(QString()); }

    QObject messageHost;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<WorkspaceScope> scope;
    Navigator *navigator = nullptr;
};

} // namespace corvane::test
