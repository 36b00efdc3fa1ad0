/*
 * Builds the content of the "Sync" dialog and the sign-out check. SyncPanel looks up the sync
 * engine through the workspace scope's feed each time it needs it. It redraws the status on every
 * scope change and reads the store's refused changes and notices into tiles and lines through
 * load, readLists and rebuildLists. Every tile action runs through after, which refreshes the
 * engine's counts, reloads the lists and notifies the engine's change. showSyncPanel wraps a panel
 * in a modal dialog that closes with the scope, and the coroutines hold QPointers to the panel and
 * engine and check them after each await, since either may be destroyed meanwhile.
 */
#include "screens/sync/sync_panel.h"

#include "screens/sync/sync_texts.h"

#include "offline/offline_session.h"
#include "offline/sync_engine.h"
#include "state/auth_provider.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "utils/user_time.h"
#include "widgets/busy_action.h"
#include "widgets/confirm_dialog.h"
#include "widgets/fitting_scroll_area.h"
#include "widgets/focus_ring.h"
#include "widgets/modal_host.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace corvane {

namespace {

// Tint of the status icon when no change needs attention; attention switches it to the accent
// colour.
const QColor syncInk = colour(colours::ink);

// Plain text format, so a notice or entry name containing markup is shown as typed and not
// rendered as rich text.
QLabel *plainLabel(const QString &text, QWidget *parent, const char *name = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

QLabel *panelHeading(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text, parent);
    label->setStyleSheet(
        themedSheet(QStringLiteral("color: @secondaryText; font-size: 12px; font-weight: 600; letter-spacing: 1px;")));
    return label;
}

// The focus-ring rule is appended after the themed sheet, so both apply to the same QPushButton
// selector.
QPushButton *outlined(const QString &text, QWidget *parent, const char *name)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setStyleSheet(
        themedSheet(QStringLiteral("QPushButton { background: @surface; color: @accent; border: 1px solid @border;"
                                   " border-radius: 6px; padding: 6px 12px; font-weight: 600; }"
                                   "QPushButton:disabled { color: #94A3B8; }"
                                   "QPushButton:hover { background: @lightAccent; }")) +
        focusRingRule(QStringLiteral("QPushButton")));
    makeKeyboardButton(button);
    return button;
}

} // namespace

// Builds two alternatives in one layout, the online-only notice and the content; refreshStatus
// shows exactly one of them depending on whether an engine exists.
SyncPanel::SyncPanel(WorkspaceScope &scope, TimeEntryEditor editor, QWidget *parent)
    : QWidget(parent), m_scope(&scope), m_editor(std::move(editor))
{
    setObjectName(QStringLiteral("syncPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *onlineOnly = plainLabel(QStringLiteral("This workspace works online only."), this, "syncOnlineOnly");
    onlineOnly->setWordWrap(true);
    m_onlineOnly = onlineOnly;
    outer->addWidget(m_onlineOnly);

    m_content = new QWidget(this);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(12);

    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(12);
    m_icon = new QLabel(m_content);
    m_icon->setFixedSize(24, 24);
    statusRow->addWidget(m_icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_label = plainLabel(QString(), m_content, "syncLabel");
    m_label->setWordWrap(true);
    m_label->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
    m_explanation = plainLabel(QString(), m_content, "syncExplanation");
    m_explanation->setWordWrap(true);
    m_explanation->setStyleSheet(themedSheet(QStringLiteral("font-size: 12px; color: @secondaryText;")));
    texts->addWidget(m_label);
    texts->addWidget(m_explanation);
    statusRow->addLayout(texts, 1);
    m_syncNow = outlined(QStringLiteral("Sync now"), m_content, "syncNowButton");
    m_syncNow->setIcon(screenIcon(ScreenIcon::sync, colour(colours::accent), 18));
    statusRow->addWidget(m_syncNow, 0, Qt::AlignTop);
    content->addLayout(statusRow);

    m_loadError = plainLabel(QString(), m_content, "syncLoadError");
    m_loadError->setWordWrap(true);
    m_loadError->setStyleSheet(themedSheet(QStringLiteral("color: @error;")));
    m_loadError->hide();
    content->addWidget(m_loadError);

    m_progress = new QProgressBar(m_content);
    m_progress->setObjectName(QStringLiteral("syncLoading"));
    // A range of 0 to 0 makes Qt draw a busy bar with no known progress.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(3);
    content->addWidget(m_progress);

    m_lists = new QVBoxLayout;
    m_lists->setSpacing(8);
    content->addLayout(m_lists);
    content->addStretch(1);
    outer->addWidget(m_content);

    connect(m_syncNow, &QPushButton::clicked, this, [this] { spawn(syncNow()); });
    // The status follows the scope live; the lists are read only by load.
    connect(&scope, &WorkspaceScope::changed, this, &SyncPanel::refreshStatus);
    // m_loading starts true, so the busy bar shows from here until the first load ends.
    refreshStatus();
    // The first load after the panel has been drawn.
    QTimer::singleShot(0, this, [this] { spawn(load()); });
}

// Looked up on each call instead of kept, so an engine that went with its session is not used.
// Null when the scope is gone or its feed is not an EngineFeed; null means the workspace is online
// only.
SyncEngine *SyncPanel::engine() const
{
    if (!m_scope)
        return nullptr;
    auto *feed = qobject_cast<EngineFeed *>(m_scope->syncFeed());
    return feed ? feed->engine() : nullptr;
}

void SyncPanel::refreshStatus()
{
    SyncEngine *e = engine();
    m_onlineOnly->setVisible(!e);
    m_content->setVisible(e != nullptr);
    if (!e)
        return;
    const SyncStatus &status = e->status();
    // For example, a status with attention 2 gets the accent tint, and one with attention 0 the
    // plain ink.
    const QColor tint = status.attention > 0 ? colour(colours::accent) : syncInk;
    m_icon->setPixmap(screenPixmap(syncIconFor(status), tint, 24, devicePixelRatioF()));
    m_label->setText(status.label());
    m_explanation->setText(explainSyncStatus(status));
    // A failed read that the status already explains (a damaged copy) is not told twice.
    m_loadError->setVisible(!m_loadError->text().isEmpty() && m_loadError->text() != m_explanation->text());
    // Sync now is disabled while a sync runs, so a second one cannot be started from here.
    m_syncNow->setEnabled(status.phase != SyncPhase::syncing);
    // The bar follows m_loading, which load's busy callback sets.
    m_progress->setVisible(m_loading);
}

// Reads the lists through runBusy; the first callback passes on the busy state and the second a
// failure message, and each redraws the status so the bar and the error line follow.
QCoro::Task<> SyncPanel::load()
{
    const QPointer<SyncEngine> e(engine());
    // Without an engine the content is hidden, so nothing is read.
    if (!e)
        co_return;
    QPointer<SyncPanel> self(this);
    BusyView shown{[this](bool busy) {
                       m_loading = busy;
                       refreshStatus();
                   },
                   [this](const QString &message) {
                       m_loadError->setText(message);
                       refreshStatus();
                   }};
    // The action captures guarded pointers and the workspace id taken now, not this, so readLists
    // can tell when the panel or the engine went during a read.
    std::function<QCoro::Task<>()> action = [self, e, workspaceId = m_scope->workspace().id] {
        return readLists(self, e, workspaceId);
    };
    auto loading = runBusy(this, std::move(shown), std::move(action));
    co_await loading;
}

QCoro::Task<> SyncPanel::readLists(QPointer<SyncPanel> self, QPointer<SyncEngine> engine, std::int64_t workspaceId)
{
    // A sign-out may end the session, and with it the engine and its store,
    // while the panel still waits for deletion; the store is reached only
    // while the engine is there.
    auto readingItems = engine->store().outbox().attentionItems(workspaceId);
    auto items = co_await readingItems;
    // Both must remain after the first read: the second read goes through the engine, and its
    // results go to the panel.
    if (!self || !engine)
        co_return;
    auto readingNotices = engine->store().outbox().notices(workspaceId);
    auto notices = co_await readingNotices;
    // Only the panel is needed after the last read.
    if (!self)
        co_return;
    // The lists are replaced only once both reads have returned, so the panel never shows new
    // items beside old notices.
    self->m_items = std::move(items);
    self->m_notices = std::move(notices);
    // An earlier failure is cleared, so refreshStatus keeps the error line hidden from now on.
    self->m_loadError->clear();
    self->m_loadError->hide();
    self->rebuildLists();
    emit self->loaded();
}

void SyncPanel::rebuildLists()
{
    // Takes items off the front until the layout is empty; spacing items have no widget and are
    // freed with their layout item.
    while (QLayoutItem *child = m_lists->takeAt(0)) {
        if (QWidget *w = child->widget()) {
            // Out of the panel at once; deleted once the handler that pressed it has returned.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete child;
    }
    // Each heading appears only with items under it; with both lists empty only the status row
    // remains.
    if (!m_items.empty()) {
        auto *title = panelHeading(QStringLiteral("NEEDS ATTENTION"), m_content);
        title->setObjectName(QStringLiteral("attentionHeading"));
        m_lists->addWidget(title);
        for (const AttentionItem &item : m_items)
            m_lists->addWidget(makeTile(item));
    }
    if (!m_notices.empty()) {
        auto *title = panelHeading(QStringLiteral("RECENT"), m_content);
        title->setObjectName(QStringLiteral("recentHeading"));
        m_lists->addSpacing(6);
        m_lists->addWidget(title);
        for (const StoredNotice &notice : m_notices) {
            auto *line = new QWidget(m_content);
            line->setObjectName(QStringLiteral("noticeLine"));
            auto *row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            const WallClock at = toUserTime(notice.at);
            auto *when = plainLabel(formatDatePattern(u"d MMM", at) + QStringLiteral(", ") + formatTimeOfDay(at), line,
                                    "noticeTime");
            when->setFixedWidth(110);
            when->setStyleSheet(themedSheet(QStringLiteral("color: @hint;")));
            auto *text = plainLabel(notice.message, line, "noticeText");
            text->setWordWrap(true);
            row->addWidget(when, 0, Qt::AlignTop);
            row->addWidget(text, 1);
            m_lists->addWidget(line);
        }
    }
}

QWidget *SyncPanel::makeTile(const AttentionItem &item)
{
    auto *tile = new QFrame(m_content);
    tile->setObjectName(QStringLiteral("attentionTile"));
    // The tile carries the outbox sequence number of its item as a property.
    tile->setProperty("seq", QVariant::fromValue<qlonglong>(item.seq));
    tile->setStyleSheet(
        themedSheet(QStringLiteral("QFrame#attentionTile { background: @surface; border: 1px solid @border;"
                                   " border-radius: 8px; }")));
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(4);
    auto *title = plainLabel(attentionTitle(item), tile, "tileTitle");
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-weight: 700;"));
    auto *reason = plainLabel(attentionReason(item), tile, "tileReason");
    reason->setWordWrap(true);
    reason->setStyleSheet(themedSheet(QStringLiteral("color: @secondaryText;")));
    layout->addWidget(title);
    layout->addWidget(reason);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->setContentsMargins(0, 6, 0, 0);
    const std::int64_t seq = item.seq;
    // Edit is offered only for an upsert that carries its entry, and only when the panel was given
    // an editor.
    if (item.entry && item.action == QStringLiteral("upsert") && m_editor) {
        auto *edit = outlined(QStringLiteral("Edit"), tile, "editButton");
        // The entry is copied into the handler, so it stays valid after a rebuild deletes this
        // tile.
        const TimeEntry entry = *item.entry;
        connect(edit, &QPushButton::clicked, this, [this, entry] { spawn(this->edit(entry)); });
        buttons->addWidget(edit);
    }
    // Save anyway is offered only for an overlap refusal.
    if (item.code == QStringLiteral("overlap")) {
        auto *anyway = outlined(QStringLiteral("Save anyway"), tile, "saveAnywayButton");
        connect(anyway, &QPushButton::clicked, this, [this, seq] {
            // The engine is looked up at click time; a click after the session ended does nothing.
            SyncEngine *e = engine();
            if (!e)
                return;
            LocalStore *store = &e->store();
            spawn(after([store, seq] { return store->retry(seq, true); }));
        });
        buttons->addWidget(anyway);
    }
    auto *retry = outlined(QStringLiteral("Retry"), tile, "retryButton");
    connect(retry, &QPushButton::clicked, this, [this, seq] {
        SyncEngine *e = engine();
        if (!e)
            return;
        LocalStore *store = &e->store();
        spawn(after([store, seq] { return store->retry(seq); }));
    });
    buttons->addWidget(retry);
    auto *discardButton = new QPushButton(QStringLiteral("Discard"), tile);
    discardButton->setObjectName(QStringLiteral("discardButton"));
    discardButton->setFlat(true);
    discardButton->setStyleSheet(
        themedSheet(QStringLiteral("QPushButton { color: @error; border: none; padding: 6px 10px;"
                                   " font-weight: 600; background: transparent; }"
                                   "QPushButton:hover { background: #FEE2E2; border-radius: 6px; }")) +
        focusRingRule(QStringLiteral("QPushButton")));
    makeKeyboardButton(discardButton);
    // The item is copied by value, so discard keeps it while the confirmation is open and the tile
    // may be rebuilt.
    connect(discardButton, &QPushButton::clicked, this, [this, item] { spawn(discard(item)); });
    buttons->addWidget(discardButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return tile;
}

// Runs an action, then refreshes the engine's counts, then reloads the lists, then notifies the
// engine's change, so the counts match the store after the action before anything else reads them.
// Each step is skipped when what it needs is gone.
QCoro::Task<> SyncPanel::after(std::function<QCoro::Task<>()> action)
{
    QPointer<SyncPanel> self(this);
    // The engine may go with the panel; keep a guarded pointer of its own.
    QPointer<SyncEngine> e(engine());
    auto acting = action();
    co_await acting;
    if (e) {
        auto counting = e->refreshCounts();
        co_await counting;
    }
    if (self) {
        auto loading = load();
        co_await loading;
    }
    if (e)
        e->changed();
}

// Runs a sync when there is an engine, then reloads the lists if the panel is still there.
QCoro::Task<> SyncPanel::syncNow()
{
    QPointer<SyncPanel> self(this);
    if (SyncEngine *e = engine()) {
        auto syncing = e->syncNow();
        co_await syncing;
    }
    if (!self)
        co_return;
    auto loading = load();
    co_await loading;
}

// Asks first; cancelling, or losing the panel, engine or scope while the dialog is open, ends here
// with nothing changed.
QCoro::Task<> SyncPanel::discard(AttentionItem item)
{
    QPointer<SyncPanel> self(this);
    auto asking = confirmDestructive(this, QStringLiteral("Discard this change?"), discardMessage(item),
                                     QStringLiteral("Discard"));
    const bool confirmed = co_await asking;
    if (!self || !confirmed || !engine() || !m_scope)
        co_return;
    // The store and workspace id are taken after the answer, so they belong to the engine present
    // then.
    LocalStore *store = &engine()->store();
    const std::int64_t workspaceId = m_scope->workspace().id;
    const std::int64_t seq = item.seq;
    auto acting = after([store, workspaceId, seq] { return store->discard(workspaceId, seq); });
    co_await acting;
}

QCoro::Task<> SyncPanel::edit(TimeEntry entry)
{
    QPointer<SyncPanel> self(this);
    if (!m_editor || !m_scope)
        co_return;
    // A copy: the panel may go while the editor runs.
    const TimeEntryEditor editor = m_editor;
    auto editing = editor(this, m_scope.data(), std::move(entry));
    co_await editing;
    if (!self)
        co_return;
    // Saving the dialog queued a new change in place of the refused one.
    auto refreshing = after([]() -> QCoro::Task<> { co_return; });
    co_await refreshing;
}

// Builds the dialog around a panel in a scroll area and completes when showModal completes.
QCoro::Task<> showSyncPanel(QWidget *context, WorkspaceScope *scope, TimeEntryEditor editor)
{
    if (!scope)
        co_return;
    auto *dialog = new ModalDialog;
    dialog->setObjectName(QStringLiteral("syncPanelDialog"));
    dialog->setPreferredWidth(520);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto *title = plainLabel(QStringLiteral("Sync"), dialog, "syncPanelTitle");
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
    layout->addWidget(title);
    auto *scroll = new FittingScrollArea(dialog);
    // With the horizontal scroll bar off and the width followed, long notices wrap instead of
    // scrolling sideways.
    scroll->setFollowsWidth(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        themedSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: @surface; }")));
    auto *panel = new SyncPanel(*scope, std::move(editor), scroll);
    scroll->setContent(panel);
    // Keeps the scroll area visible while the lists are still empty.
    scroll->setMinimumHeight(60);
    // New lists change the height the dialog asks for.
    QObject::connect(panel, &SyncPanel::loaded, scroll, [scroll] { scroll->updateGeometry(); });
    layout->addWidget(scroll, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *done = new QPushButton(QStringLiteral("Done"), dialog);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setFlat(true);
    row->addWidget(done);
    layout->addLayout(row);
    QObject::connect(done, &QPushButton::clicked, dialog, [dialog] { dialog->dismiss(); });
    // Lists loaded after Done was made stand after it in Tab's order: Done goes last again.
    QObject::connect(panel, &SyncPanel::loaded, done, [panel, done] {
        QWidget *last = nullptr;
        // Walks the focus chain from the panel until it returns to the panel or ends, keeping the
        // last descendant that takes Tab focus.
        for (QWidget *w = panel->nextInFocusChain(); w && w != panel; w = w->nextInFocusChain()) {
            if (panel->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus))
                last = w;
        }
        if (last)
            QWidget::setTabOrder(last, done);
    });
    // The scope goes with its workspace; the panel does not outlive it.
    QObject::connect(scope, &QObject::destroyed, dialog, &ModalDialog::dismiss);
    auto showing = showModal(context, dialog);
    co_await showing;
}

// No offline session means nothing unsynced can be lost, so sign-out goes ahead without asking.
QCoro::Task<bool> confirmSignOut(QWidget *context, OfflineSession *session)
{
    if (!session)
        co_return true;
    QPointer<QWidget> view(context);
    // The name is read before the await, while the session is known to exist.
    const QString name = session->user().name;
    auto counting = session->store().outbox().waitingEverywhere();
    const std::int64_t waiting = co_await counting;
    // No waiting changes, or a view that went or was hidden during the count, means sign out
    // without asking. For example, 3 waiting changes on a shown view ask "3 changes haven't
    // synced".
    if (waiting == 0 || !view || !view->isVisible())
        co_return true;
    auto asking = confirmDestructive(view, signOutTitle(waiting), signOutMessage(name), QStringLiteral("Sign out"));
    const bool confirmed = co_await asking;
    co_return confirmed;
}

// The provider is guarded, since the answer may come after it is gone; logout runs only after a
// yes and while it still exists.
QCoro::Task<> confirmAndSignOut(QWidget *context, OfflineSession *session, AuthProvider &provider)
{
    const QPointer<AuthProvider> auth(&provider);
    auto asking = confirmSignOut(context, session);
    const bool go = co_await asking;
    if (!go || !auth)
        co_return;
    // The asking view goes with the signed-in root while this runs.
    auto leaving = auth->logout();
    co_await leaving;
}

} // namespace corvane
