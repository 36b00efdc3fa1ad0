#pragma once

#include <QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <coroutine>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace corvane {

class ModalHost;

namespace detail {

// How one shown dialog ended, and the coroutine waiting for it.
struct ModalOutcome {
    bool done = false;
    bool finished = false;
    std::coroutine_handle<> waiter;

    // Records the end once (finished: closed with a value); the waiter resumes
    // on the next turn of the event loop, after the handler that closed the
    // dialog has returned.
    void complete(bool withValue);
};

struct ModalOutcomeAwaiter {
    std::shared_ptr<ModalOutcome> outcome;
    bool await_ready() const noexcept { return outcome->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { outcome->waiter = handle; }
    bool await_resume() const noexcept { return outcome->finished; }
};

} // namespace detail

// A dialog panel shown by a ModalHost: a white rounded surface. It closes
// without a value (dismiss: Esc, a click outside, Cancel); a ModalDialogFor
// also closes with one.
class ModalDialog : public QFrame {
    Q_OBJECT
public:
    explicit ModalDialog(QWidget *parent = nullptr);
    // A dialog destroyed while shown counts as dismissed.
    ~ModalDialog() override;

    // The width the dialog asks for; the host narrows it to fit the window.
    void setPreferredWidth(int width) { m_preferredWidth = width; }
    int preferredWidth() const { return m_preferredWidth; }
    // Whether a click outside the dialog dismisses it (the default); Esc always does.
    void setDismissOnClickOutside(bool on) { m_dismissOnClickOutside = on; }
    bool dismissesOnClickOutside() const { return m_dismissOnClickOutside; }
    // The field that takes the keys when the dialog opens (else its first field).
    void setInitialFocus(QWidget *widget) { m_initialFocus = widget; }

    // Closes the dialog with no value; nothing once it has closed.
    void dismiss();

    // Open in a host and not yet closed.
    bool isShown() const { return m_outcome && !m_outcome->done; }

signals:
    // The dialog has closed (with or without a value).
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    // Closes the dialog as finished with the value its typed side has kept.
    void finishShown();

private:
    friend class ModalHost;
    void end(bool withValue);

    int m_preferredWidth = 420;
    bool m_dismissOnClickOutside = true;
    QPointer<QWidget> m_initialFocus;
    std::shared_ptr<detail::ModalOutcome> m_outcome;
};

// The one in-window modal host: an overlay over its root widget that shows
// dialogs one above the other, each over a scrim. Esc or a click on the scrim
// dismisses the top dialog. Dialogs are awaited as coroutines; nothing runs a
// nested event loop.
class ModalHost : public QWidget {
    Q_OBJECT
public:
    explicit ModalHost(QWidget *root);
    ~ModalHost() override;

    // The host over the widget's window: the nearest ancestor that is a host
    // or has one as a direct child; none when there is no host.
    static ModalHost *of(const QWidget *context);

    // Shows the dialog on top (the host owns it from now on) and completes
    // when it closes: whether it finished with a value (not dismissed).
    QCoro::Task<bool> run(ModalDialog *dialog);

    // The dialog on top, or none.
    ModalDialog *top() const;
    int count() const { return int(m_layers.size()); }

signals:
    // A dialog was shown or closed.
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::shared_ptr<detail::ModalOutcome> open(ModalDialog *dialog);
    void closed(QWidget *layer);
    void fitToRoot();

    std::vector<QPointer<QWidget>> m_layers;
};

// Thrown when a dialog is opened from a widget with no modal host above it.
class NoModalHost : public std::logic_error {
public:
    NoModalHost() : std::logic_error("No modal host above the widget") {}
};

// A dialog that finishes with a value of type T.
template <typename T> class ModalDialogFor : public ModalDialog {
public:
    explicit ModalDialogFor(QWidget *parent = nullptr) : ModalDialog(parent) {}

    // Closes the dialog with the value; nothing once it has closed.
    void finish(T value)
    {
        if (!isShown())
            return;
        *m_value = std::move(value);
        finishShown();
    }

private:
    template <typename U> friend QCoro::Task<std::optional<U>> showModalFor(QWidget *, ModalDialogFor<U> *);

    // Shared with the wait, which may end after the dialog is gone.
    std::shared_ptr<std::optional<T>> m_value = std::make_shared<std::optional<T>>();
};

// Shows the dialog on the host above the context and completes when it
// closes: whether it finished with a value (not dismissed).
QCoro::Task<bool> showModal(QWidget *context, ModalDialog *dialog);

// Shows the dialog on the host above the context and returns the value it
// finished with, or none when it was dismissed.
template <typename T> QCoro::Task<std::optional<T>> showModalFor(QWidget *context, ModalDialogFor<T> *dialog)
{
    const std::shared_ptr<std::optional<T>> value = dialog->m_value;
    const bool finished = co_await showModal(context, dialog);
    if (!finished)
        co_return std::nullopt;
    co_return std::move(*value);
}

} // namespace corvane
