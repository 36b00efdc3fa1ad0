#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace corvane {

class WorkspaceScope;

// A page that shows the workspace scope and is rebuilt after each change of
// it: the rebuild is coalesced and runs out of the notifying call, so a
// handler whose action changed the scope never sees its widget deleted under it.
class ScopePage : public QWidget {
    Q_OBJECT
public:
    ScopePage(WorkspaceScope &scope, QWidget *parent = nullptr);
    WorkspaceScope *scope() const { return m_scope; }

protected:
    void scheduleRebuild();
    // Builds the page's content afresh; nothing once the scope is gone.
    virtual void rebuild() = 0;
    bool scopeGone() const;

    // Lays the page out as one white card on a scrolling page.
    void addCard(const QString &name);
    // Replaces the card's content with an empty one and returns its column.
    // The content shown stays until the rebuild that asked for the new one has
    // returned (or, for a rebuild called directly, until the next turn of the
    // event loop); the new one then shows whole in its place.
    QVBoxLayout *renewCardContent();
    QWidget *cardContent() const { return m_content; }

    QPointer<WorkspaceScope> m_scope;

private:
    void showRenewedContent();

    QVBoxLayout *m_cardColumn = nullptr;
    QWidget *m_content = nullptr;
    // The content still shown while its successor is built.
    QPointer<QWidget> m_outgoing;
    bool m_rebuildQueued = false;
    bool m_swapQueued = false;
};

} // namespace corvane
