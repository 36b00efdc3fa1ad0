#include "screens/scope_page.h"

#include "state/workspace_scope.h"
#include "widgets/focus_ring.h"
#include "widgets/scrolling_page.h"
#include "widgets/surface_card.h"

#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

ScopePage::ScopePage(WorkspaceScope &scope, QWidget *parent) : QWidget(parent), m_scope(&scope)
{
    connect(&scope, &WorkspaceScope::changed, this, &ScopePage::scheduleRebuild);
}

void ScopePage::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        if (!scopeGone()) {
            rebuild();
            showRenewedContent();
        }
    });
}

bool ScopePage::scopeGone() const
{
    return !m_scope || m_scope->disposed();
}

void ScopePage::addCard(const QString &name)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    outer->addWidget(scrollingPage(column, this));
    auto *inner = new QWidget;
    m_cardColumn = new QVBoxLayout(inner);
    m_cardColumn->setContentsMargins(0, 0, 0, 0);
    m_cardColumn->setSpacing(0);
    auto *card = new SurfaceCard(inner, 0, Qt::white, 2);
    card->setObjectName(name);
    column->addWidget(card);
}

QVBoxLayout *ScopePage::renewCardContent()
{
    if (m_content) {
        if (!m_outgoing) {
            m_outgoing = m_content;
        } else {
            // Built but never shown: a later rebuild replaces it.
            m_content->deleteLater();
        }
    }
    m_content = new QWidget;
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_outgoing)
        m_content->hide();
    m_cardColumn->addWidget(m_content);
    if (m_outgoing && !m_swapQueued) {
        m_swapQueued = true;
        QTimer::singleShot(0, this, [this] { showRenewedContent(); });
    }
    return column;
}

void ScopePage::showRenewedContent()
{
    m_swapQueued = false;
    if (!m_outgoing)
        return;
    // A control that had the keys hands them to its namesake in the new content;
    // they wait on the page meanwhile, as a hidden control would pass them down Tab's order.
    const std::optional<HeldKeys> keys = keysIn(m_outgoing);
    if (keys)
        setFocus(Qt::OtherFocusReason);
    // The old content leaves the layout before the new one shows, so showing it
    // lays the card out at once with nothing drawn where it no longer is.
    m_cardColumn->removeWidget(m_outgoing);
    m_outgoing->hide();
    m_outgoing->deleteLater();
    m_outgoing = nullptr;
    m_content->show();
    if (keys)
        handKeysOn(m_content, *keys);
}

} // namespace corvane
