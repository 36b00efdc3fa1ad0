#include "widgets/modal_host.h"

#include "theme/theme.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvane {

namespace detail {

void ModalOutcome::complete(bool withValue)
{
    if (done)
        return;
    done = true;
    finished = withValue;
    if (!waiter)
        return;
    std::coroutine_handle<> handle = std::exchange(waiter, {});
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace detail

namespace {

constexpr int kOuterMargin = 16;

// One shown dialog: a scrim over the whole host with the dialog centred on it.
class ModalLayer : public QWidget {
public:
    ModalLayer(ModalDialog *dialog, QWidget *host) : QWidget(host), m_dialog(dialog), m_dialogObject(dialog)
    {
        setObjectName(QStringLiteral("modalScrim"));
        setAccessibleName(QStringLiteral("Dismiss"));
        setFocusPolicy(Qt::StrongFocus);
        dialog->setParent(this);
        dialog->installEventFilter(this);
    }

    ModalDialog *dialog() const { return m_dialog; }
    QObject *dialogObject() const { return m_dialogObject; }

    // The widget that had the keys when the dialog opened; they go back to it
    // when the dialog closes.
    void rememberFocus(QWidget *widget) { m_focusBefore = widget; }
    QWidget *focusBefore() const
    {
        QWidget *w = m_focusBefore;
        return w && w->isVisible() && w->isEnabled() && !isAncestorOf(w) ? w : nullptr;
    }

    // Forgets the dialog (it has closed or is being destroyed).
    void detach()
    {
        m_dialog = nullptr;
        m_dialogObject = nullptr;
    }

    // Gives the keys to the dialog's first field, or to the layer itself.
    void focusFirst()
    {
        setFocus(Qt::PopupFocusReason);
        focusNextPrevChild(true);
    }

    // Centred until it has been drawn, and again when the window's size changes. Drawn, a dialog
    // whose content changes its height keeps its top edge, so what the pointer aims at below the
    // change stays put or moves down with it; it rises only as far as the window needs.
    void place(bool centre = false)
    {
        if (!m_dialog)
            return;
        const int available = std::max(120, width() - 2 * kOuterMargin);
        const int w = std::min(m_dialog->preferredWidth(), available);
        const int tallest = std::max(120, height() - 3 * kOuterMargin);
        int h = m_dialog->hasHeightForWidth() ? m_dialog->heightForWidth(w) : m_dialog->sizeHint().height();
        h = std::clamp(std::max(h, m_dialog->minimumSizeHint().height()), 0, tallest);
        int top = std::max(kOuterMargin, (height() - h) / 2);
        if (m_drawn && !centre)
            top = std::max(kOuterMargin, std::min(m_dialog->y(), height() - kOuterMargin - h));
        m_dialog->setGeometry((width() - w) / 2, top, w, h);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Compared as plain objects: a dialog being destroyed is no ModalDialog any more.
        if (watched != static_cast<QObject *>(m_dialogObject))
            return false;
        if (event->type() == QEvent::LayoutRequest)
            place();
        else if (event->type() == QEvent::Paint)
            m_drawn = true;
        return false;
    }

    void resizeEvent(QResizeEvent *) override { place(true); }

    // A dialog whose content changed size asks its parent, this layer, to lay it out again.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            place();
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor scrim = colour(colours::ink);
        scrim.setAlpha(115);
        painter.fillRect(rect(), scrim);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (m_dialog && m_dialog->dismissesOnClickOutside() &&
            !m_dialog->geometry().contains(event->position().toPoint()))
            m_dialog->dismiss();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && m_dialog) {
            event->accept();
            m_dialog->dismiss();
            return;
        }
        // Keys the dialog leaves alone stay here, away from the page below.
        event->accept();
    }

    // Tab moves among the dialog's fields only.
    bool focusNextPrevChild(bool next) override
    {
        if (!m_dialog)
            return false;
        QList<QWidget *> chain;
        for (QWidget *w : m_dialog->findChildren<QWidget *>())
            if (w->isVisibleTo(m_dialog) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                chain << w;
        if (chain.isEmpty())
            return true;
        // A widget that passes its focus on (a spin box's line edit to the
        // spin box) stands for the one that takes it, once: else Tab from the
        // spin box would land on its own line edit and stay.
        const auto taker = [](QWidget *w) {
            while (QWidget *proxy = w->focusProxy())
                w = proxy;
            return w;
        };
        // findChildren is in creation order; the focus chain is closer to what the user sees.
        QList<QWidget *> ordered;
        QWidget *w = m_dialog;
        for (int guard = 0; guard < 10000; ++guard) {
            w = w->nextInFocusChain();
            if (w == m_dialog)
                break;
            if (chain.contains(w) && !ordered.contains(taker(w)))
                ordered << taker(w);
        }
        for (QWidget *c : chain)
            if (!ordered.contains(taker(c)))
                ordered << taker(c);
        const int at = ordered.indexOf(QApplication::focusWidget());
        const int n = int(ordered.size());
        const int nextIndex = at < 0 ? 0 : (next ? (at + 1) % n : (at + n - 1) % n);
        ordered[nextIndex]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

private:
    QPointer<ModalDialog> m_dialog;
    QObject *m_dialogObject;
    QPointer<QWidget> m_focusBefore;
    bool m_drawn = false;
};

} // namespace

ModalDialog::ModalDialog(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("modalDialog"));
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
}

ModalDialog::~ModalDialog()
{
    if (m_outcome)
        m_outcome->complete(false);
}

void ModalDialog::finishShown()
{
    end(true);
}

void ModalDialog::dismiss()
{
    end(false);
}

void ModalDialog::end(bool withValue)
{
    if (!isShown())
        return;
    m_outcome->complete(withValue);
    emit closed();
}

void ModalDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(colour(colours::border), 1));
    painter.setBrush(colour(colours::surface));
    painter.drawRoundedRect(box, 12, 12);
}

ModalHost::ModalHost(QWidget *root) : QWidget(root)
{
    setObjectName(QStringLiteral("modalHost"));
    setAttribute(Qt::WA_NoSystemBackground);
    root->installEventFilter(this);
    fitToRoot();
    hide();
}

ModalHost::~ModalHost()
{
    // The dialogs (open ones and closed ones not yet deleted) must not report
    // back to a host that is half destroyed; each ends its own wait as it goes.
    m_layers.clear();
    for (ModalDialog *dialog : findChildren<ModalDialog *>())
        disconnect(dialog, nullptr, this, nullptr);
    qDeleteAll(findChildren<ModalLayer *>(QString(), Qt::FindDirectChildrenOnly));
}

ModalHost *ModalHost::of(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *host = qobject_cast<ModalHost *>(const_cast<QWidget *>(w)))
            return host;
        if (auto *host = w->findChild<ModalHost *>(QString(), Qt::FindDirectChildrenOnly))
            return host;
    }
    return nullptr;
}

QCoro::Task<bool> ModalHost::run(ModalDialog *dialog)
{
    detail::ModalOutcomeAwaiter awaiter{open(dialog)};
    co_return co_await awaiter;
}

std::shared_ptr<detail::ModalOutcome> ModalHost::open(ModalDialog *dialog)
{
    auto outcome = std::make_shared<detail::ModalOutcome>();
    dialog->m_outcome = outcome;
    auto *layer = new ModalLayer(dialog, this);
    if (QWidget *focused = QApplication::focusWidget(); focused && focused->window() == window())
        layer->rememberFocus(focused);
    layer->setGeometry(rect());
    m_layers.push_back(layer);
    connect(dialog, &ModalDialog::closed, this, [this, layer] { closed(layer); });
    connect(dialog, &QObject::destroyed, this, [this, layer] { closed(layer); });
    fitToRoot();
    show();
    raise();
    layer->show();
    layer->raise();
    layer->place();
    dialog->show();
    // The dialog's first field takes the keys; Esc then reaches the layer.
    if (dialog->m_initialFocus)
        dialog->m_initialFocus->setFocus(Qt::PopupFocusReason);
    else
        layer->focusFirst();
    emit changed();
    return outcome;
}

void ModalHost::closed(QWidget *layer)
{
    auto at = std::find(m_layers.begin(), m_layers.end(), layer);
    if (at == m_layers.end())
        return;
    m_layers.erase(at);
    auto *modalLayer = static_cast<ModalLayer *>(layer);
    // A closed dialog waits for deletion; it must not report back to this host
    // again, which may be gone (or going) by the time it is destroyed.
    if (QObject *dialog = modalLayer->dialogObject())
        disconnect(dialog, nullptr, this, nullptr);
    modalLayer->detach();
    m_layers.erase(std::remove(m_layers.begin(), m_layers.end(), nullptr), m_layers.end());
    // The keys go back where they were before the dialog opened, else to the
    // dialog below, else nowhere: left to itself, the window would hand them
    // to its first field, which then shows as focused (the sync chip's ring,
    // a row button's highlight) for no reason the user can see.
    if (QWidget *before = modalLayer->focusBefore())
        before->setFocus(Qt::OtherFocusReason);
    else if (!m_layers.empty() && m_layers.back())
        m_layers.back()->setFocus(Qt::OtherFocusReason);
    else if (QWidget *focused = QApplication::focusWidget(); focused && layer->isAncestorOf(focused))
        focused->clearFocus();
    layer->hide();
    layer->deleteLater();
    if (m_layers.empty())
        hide();
    emit changed();
}

ModalDialog *ModalHost::top() const
{
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it)
        if (*it)
            return static_cast<ModalLayer *>(it->data())->dialog();
    return nullptr;
}

bool ModalHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        fitToRoot();
    return false;
}

void ModalHost::fitToRoot()
{
    if (auto *root = parentWidget())
        setGeometry(root->rect());
    for (const QPointer<QWidget> &layer : m_layers)
        if (layer)
            layer->setGeometry(rect());
}

QCoro::Task<bool> showModal(QWidget *context, ModalDialog *dialog)
{
    ModalHost *host = ModalHost::of(context);
    if (!host) {
        delete dialog;
        throw NoModalHost();
    }
    co_return co_await host->run(dialog);
}

} // namespace corvane
