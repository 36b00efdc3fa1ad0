#pragma once

// Pieces shared by the list screens (projects, tasks, tags): the count
// header of a card, dividers, one-line names, pills, the row menu button,
// the scrolling page and the bar of a pushed page.

#include "api/api_exception.h"
#include "state/app_messages.h"

#include <QColor>
#include <QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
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
    QVBoxLayout *renewCardContent();
    QWidget *cardContent() const { return m_content; }

    QPointer<WorkspaceScope> m_scope;

private:
    QVBoxLayout *m_cardColumn = nullptr;
    QWidget *m_content = nullptr;
    bool m_rebuildQueued = false;
};

// Awaits the call; a refusal of the service (ApiException) shows its message
// in the message bar while `page` is still shown. Other errors go on.
template <typename T, typename Page> QCoro::Task<> showingRefusal(QPointer<Page> page, QCoro::Task<T> call)
{
    try {
        co_await call;
    } catch (const ApiException &e) {
        if (page)
            showAppMessage(e.message());
    }
}

// "1 <ONE>" for exactly one, else the number and " <MANY>": "3 PROJECTS".
QString countText(qsizetype count, const QString &one, const QString &many);

// One line of plain text cut with an ellipsis at the width it gets; text()
// gives the whole text, which is also the tooltip when cut.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    ElidingLabel(const QString &text, QWidget *parent = nullptr);
    QString text() const { return m_full; }
    void setFullText(const QString &text);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    QString m_full;
};

// The card's header: the count in small secondary-grey capitals and, at its
// right, a filled button with a plus icon.
QWidget *listHeader(const QString &count, const QString &buttonText, const QString &buttonName,
                    std::function<void()> onPress, QWidget *parent);

// A horizontal rule in the border colour; inset rules leave the row's left margin.
QWidget *listDivider(bool inset, QWidget *parent);

// A small rounded label in the colours.
QLabel *pill(const QString &text, QColor foreground, QColor background, QWidget *parent);

// The rows' actions button: a horizontal "more" icon in secondary grey.
QToolButton *moreButton(const QString &tooltip, QWidget *parent);

// Adds an entry to a row's menu: the icon (20) and the label, both in the
// colour; choosing it triggers the returned action and closes the menu.
QAction *addMenuEntry(QMenu *menu, const QIcon &icon, const QString &label, QColor textColour);

// A small icon button in secondary grey with a tooltip.
QToolButton *iconButton(const QIcon &icon, const QString &tooltip, QWidget *parent);

// A scrolling page on the page colour whose content sits in a column at most
// PageBody::maxWidth wide; `column` receives the content's layout.
QScrollArea *scrollingPage(QVBoxLayout *&column, QWidget *parent);

// The dark bar of a pushed page: a back button and the title on one line.
QWidget *pageBar(const QString &title, std::function<void()> onBack, QWidget *parent);

} // namespace corvane
