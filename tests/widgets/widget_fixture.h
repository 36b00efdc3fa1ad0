#pragma once

// Shared helpers of the widget tests: a window with the modal host and the
// message bar, a handle on a coroutine started now and finished later, and
// lookups by object and accessible name.
#include "widgets/modal_host.h"

#include "support/coro.h"

#include <QApplication>
#include <QCoroTask>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>

namespace corvane::test {

// A coroutine started at construction whose result is read once it finishes.
template <typename T> class Started {
public:
    explicit Started(QCoro::Task<T> task) : m_runner(run(std::move(task), m_state)) {}

    bool done() const { return m_state->done; }
    bool waitDone()
    {
        return waitUntil([this] { return m_state->done; });
    }
    const T &value() const
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        return *m_state->value;
    }
    std::exception_ptr error() const { return m_state->error; }

private:
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
    };
    static QCoro::Task<> run(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            state->value.emplace(co_await std::move(task));
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
    QCoro::Task<> m_runner;
};

// A shown top-level window of the narrow size with a modal host over it.
struct HostedWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ModalHost *host = nullptr;
    QWidget *page = nullptr;

    explicit HostedWindow(QSize size = QSize(560, 820))
    {
        window->resize(size);
        page = new QWidget(window.get());
        page->setObjectName(QStringLiteral("page"));
        page->resize(size);
        host = new ModalHost(window.get());
        window->show();
        window->activateWindow();
        // Keys and focus need the active window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
};

// The visible descendant with the object name, or none.
template <typename W = QWidget> W *findShown(const QWidget *root, const QString &name)
{
    for (W *w : root->findChildren<W *>(name))
        if (w->isVisible())
            return w;
    return nullptr;
}

// The visible descendant with the accessible name, or none.
template <typename W = QWidget> W *findByAccessibleName(const QWidget *root, const QString &name)
{
    for (W *w : root->findChildren<W *>())
        if (w->isVisible() && w->accessibleName() == name)
            return w;
    return nullptr;
}

} // namespace corvane::test
