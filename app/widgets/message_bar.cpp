/*
 * Shows app messages as a rounded ink box centred near the bottom of a root widget. The bar
 * follows the messenger's shown and hidden signals, sizes itself through place, and watches the
 * root's resizes so it stays placed while visible.
 */
#include "widgets/message_bar.h"

#include "state/app_messages.h"
#include "theme/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace corvane {

namespace {
constexpr int kBarMaxWidth = 560;
constexpr int kBarMargin = 16;
} // namespace

// Uses the app-wide messenger returned by appMessengerKey.
MessageBar::MessageBar(QWidget *root) : MessageBar(root, appMessengerKey()) {}

MessageBar::MessageBar(QWidget *root, AppMessenger &messenger) : QWidget(root), m_messenger(&messenger)
{
    setObjectName(QStringLiteral("messageBar"));
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("messageBarText"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setStyleSheet(themedSheet(QStringLiteral("color: @onFill; background: transparent;")));
    m_label->setFont(appFont(14));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(m_label);
    hide();

    root->installEventFilter(this);
    connect(&messenger, &AppMessenger::shown, this, [this](const QString &text) { showText(text); });
    connect(&messenger, &AppMessenger::hidden, this, [this] {
        m_label->clear();
        hide();
    });
    messenger.mount(this);
}

MessageBar::~MessageBar()
{
    // m_messenger is a QPointer, so a messenger destroyed first leaves it null and unmount is
    // skipped.
    if (m_messenger)
        m_messenger->unmount(this);
}

QString MessageBar::text() const
{
    // A hidden bar reports empty text, whatever the label holds.
    return isVisibleTo(parentWidget()) ? m_label->text() : QString();
}

void MessageBar::showText(const QString &text)
{
    m_label->setText(text);
    setAccessibleName(text);
    place();
    show();
    raise();
}

void MessageBar::place()
{
    QWidget *root = parentWidget();
    if (!root)
        return;
    // Up to 560 wide with 16 spare at each side: a 400-wide root gives w 368 at x 16, and a
    // 1000-wide root gives w 560 at x 220.
    const int w = std::min(kBarMaxWidth, root->width() - 2 * kBarMargin);
    // A heightForWidth that is not positive falls back to the size hint's height; the bar then
    // sits 16 above the root's bottom edge.
    const int h = heightForWidth(w) > 0 ? heightForWidth(w) : sizeHint().height();
    setGeometry((root->width() - w) / 2, root->height() - h - kBarMargin, w, h);
}

bool MessageBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisibleTo(parentWidget()))
        place();
    // Returning false lets the root handle its resize as usual.
    return false;
}

void MessageBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(colours::ink));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

} // namespace corvane
