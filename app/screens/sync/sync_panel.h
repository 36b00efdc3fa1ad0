#pragma once

// The "Sync" panel with its refused changes and recent notices, and the
// sign-out check.

#include "models/time_entry.h"
#include "offline/local_store.h"
#include "state/workspace_scope.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class AuthProvider;
class OfflineSession;
class SyncEngine;

// Opens a time entry for editing (the time entry dialog).
using TimeEntryEditor = std::function<QCoro::Task<>(QWidget *context, WorkspaceScope *scope, TimeEntry entry)>;

// The content of the "Sync" dialog. It follows the scope's status live and
// loads the refused changes and notices once it is shown and after each action.
// "Edit" is offered only with an editor.
class SyncPanel : public QWidget {
    Q_OBJECT
public:
    explicit SyncPanel(WorkspaceScope &scope, TimeEntryEditor editor = {}, QWidget *parent = nullptr);

    const std::vector<AttentionItem> &items() const { return m_items; }
    const std::vector<StoredNotice> &notices() const { return m_notices; }
    bool loading() const { return m_loading; }

    QCoro::Task<> load();

signals:
    // After each load that replaced the lists.
    void loaded();

private:
    SyncEngine *engine() const;
    void refreshStatus();
    void rebuildLists();
    QWidget *makeTile(const AttentionItem &item);
    // Reads the refused changes and the notices into the panel.
    static QCoro::Task<> readLists(QPointer<SyncPanel> self, QPointer<SyncEngine> engine, std::int64_t workspaceId);
    QCoro::Task<> after(std::function<QCoro::Task<>()> action);
    QCoro::Task<> syncNow();
    QCoro::Task<> discard(AttentionItem item);
    QCoro::Task<> edit(TimeEntry entry);

    QPointer<WorkspaceScope> m_scope;
    TimeEntryEditor m_editor;
    std::vector<AttentionItem> m_items;
    std::vector<StoredNotice> m_notices;
    bool m_loading = true;

    QWidget *m_onlineOnly = nullptr;
    QWidget *m_content = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_explanation = nullptr;
    QLabel *m_loadError = nullptr;
    QPushButton *m_syncNow = nullptr;
    QProgressBar *m_progress = nullptr;
    QVBoxLayout *m_lists = nullptr;
};

// Opens the "Sync" dialog over the scope, its "Edit" through `editor` (none
// without one); completes when it closes.
QCoro::Task<> showSyncPanel(QWidget *context, WorkspaceScope *scope, TimeEntryEditor editor = {});

// True means sign out now. Asks only when an offline session holds changes
// that have not synced and the calling view is still shown.
QCoro::Task<bool> confirmSignOut(QWidget *context, OfflineSession *session);
// Asks as confirmSignOut does, then signs out. The asking view may be gone
// when the answer comes; the auth provider is checked instead.
QCoro::Task<> confirmAndSignOut(QWidget *context, OfflineSession *session, AuthProvider &auth);

} // namespace corvane
