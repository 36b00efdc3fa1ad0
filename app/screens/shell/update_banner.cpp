/*
 * Builds the update banner and the lookup that ties an Updater to a widget tree. provideUpdater
 * parks a holder object as a child of a widget, and maybeUpdater walks up the parents to the
 * nearest one. The banner gets its Updater either directly or through that lookup by way of an
 * UpdaterBinding, which calls refresh at once and on each change. refresh shows or hides the band
 * and sets the message, icon, error, progress and buttons from the updater's state; arrange then
 * picks one line or two from the widths. makeAppUpdater wraps an Updater in a ShellUpdater, which
 * the start-up code starts and asks for the banner.
 */
#include "screens/shell/update_banner.h"

#include "screens/shell/updater_binding.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "widgets/button_look.h"
#include "widgets/dialog_buttons.h"
#include "widgets/focus_ring.h"
#include "widgets/icons.h"
#include "widgets/modal_host.h"
#include "widgets/plain_label.h"

#include <QBoxLayout>
#include <QDebug>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

#include <cmath>

namespace corvane {

namespace {

// The colour of the error line below the message.
constexpr QRgb lightRed = 0xFFFCA5A5;
// The side, in logical pixels, of the banner icon and of the drawn download pixmap; also part of
// the indent that lines the error and the progress up under the message text.
constexpr int iconSize = 20;
// The object name that marks the holder; provideUpdater and maybeUpdater both look for it among a
// widget's direct children only.
const char *const holderName = "corvaneUpdaterHolder";

// A plain QObject child of a widget that carries the Updater for that widget's subtree; being a
// child, it is deleted with the widget.
class UpdaterHolder : public QObject {
public:
    UpdaterHolder(Updater *updater, QObject *parent) : QObject(parent), updater(updater)
    {
        setObjectName(QLatin1String(holderName));
    }
    // A QPointer, so once the Updater is destroyed the lookup gives null instead of a dangling
    // pointer.
    QPointer<Updater> updater;
};

// A downward arrow into a tray: the download in progress.
QPixmap downloadPixmap(QColor colour, qreal ratio)
{
    // Made at physical size (20 × ratio, so 40 pixels at ratio 2) and then tagged with the ratio,
    // so it draws sharply at 20 logical pixels.
    QPixmap pixmap(QSize(iconSize, iconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The coordinates below are on a 24-unit grid; scaling by 20/24 fits that grid onto the
    // 20-pixel icon.
    p.scale(iconSize / 24.0, iconSize / 24.0);
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(12, 4), QPointF(12, 14.5));
    QPainterPath head;
    head.moveTo(7.5, 10);
    head.lineTo(12, 14.5);
    head.lineTo(16.5, 10);
    p.drawPath(head);
    QPainterPath tray;
    tray.moveTo(4.5, 15);
    tray.lineTo(4.5, 19.5);
    tray.lineTo(19.5, 19.5);
    tray.lineTo(19.5, 15);
    p.drawPath(tray);
    return pixmap;
}

// A flat text button for the dark band: the themed text colour, a transparent background with a
// faint white hover, and a focus ring for keyboard use.
QPushButton *bannerButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(appFont(14, QFont::DemiBold));
    button->setStyleSheet(
        themedSheet(QStringLiteral("QPushButton { color: @onFill; background: transparent; border: none;"
                                   " padding: 6px 10px; border-radius: 6px; }"
                                   "QPushButton:hover { background: rgba(255, 255, 255, 26); }")) +
        focusRingRule(QStringLiteral("QPushButton")));
    makeKeyboardButton(button);
    return button;
}

// Takes a QPointer because it runs detached through spawn: when the banner is gone by the time it
// runs, nothing is shown.
QCoro::Task<> openNotes(QPointer<QWidget> context, AppUpdate update)
{
    if (!context)
        co_return;
    try {
        co_await showWhatsNew(context.data(), std::move(update));
    } catch (const NoModalHost &) {
        qDebug() << "Update banner: no modal host for the release notes";
    }
}

} // namespace

// Walks from the widget itself up through its parents and returns the Updater of the first holder
// met, so the nearest provider wins; gives null when no ancestor has a holder or the held Updater
// has been destroyed.
Updater *maybeUpdater(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *holder = dynamic_cast<UpdaterHolder *>(
                w->findChild<QObject *>(QLatin1String(holderName), Qt::FindDirectChildrenOnly)))
            return holder->updater.data();
    }
    return nullptr;
}

void provideUpdater(QWidget *widget, Updater *updater)
{
    // Any earlier holder is deleted first, so a widget has at most one; when there is none,
    // deleting the null result does nothing.
    delete widget->findChild<QObject *>(QLatin1String(holderName), Qt::FindDirectChildrenOnly);
    // Parented to the widget, so the widget owns it.
    new UpdaterHolder(updater, widget);
}

ShellUpdater::ShellUpdater(std::unique_ptr<Updater> updater) : m_updater(std::move(updater)) {}

void ShellUpdater::start()
{
    m_updater->start();
}

// Each call builds a new banner tied directly to the owned Updater; `parent` owns it.
QWidget *ShellUpdater::makeBanner(QWidget *parent)
{
    return new UpdateBanner(m_updater.get(), parent);
}

std::unique_ptr<AppUpdater> makeAppUpdater(QString version, QString feedUrl,
                                           std::function<QCoro::Task<>()> installerLaunched, Updater::Options options)
{
    // An empty feed text becomes no feed at all, not an empty QUrl.
    std::optional<QUrl> feed;
    if (!feedUrl.isEmpty())
        feed = QUrl(feedUrl);
    return std::make_unique<ShellUpdater>(
        std::make_unique<Updater>(std::move(version), feed, std::move(installerLaunched), std::move(options)));
}

QString appUpdateFeedUrl(const QString &apiBaseUrl)
{
    const std::optional<QUrl> feed = updateFeedUrlFor(apiBaseUrl);
    // No feed for the base address becomes an empty string, which makeAppUpdater turns back into
    // no feed.
    return feed ? feed->toString() : QString();
}

QString updateBannerMessage(const Updater &updater)
{
    // Empty when there is no update; the messages then read without a version.
    const QString version = updater.update() ? updater.update()->version : QString();
    switch (updater.status()) {
    case UpdateStatus::downloading: {
        QString text = QStringLiteral("Downloading Corvane ") + version + QStringLiteral("…");
        // The progress is a fraction from 0 to 1, rounded to a whole percent: 0.426 for version
        // 2.1 gives "Downloading Corvane 2.1… 43%".
        if (const std::optional<double> progress = updater.progress())
            text += QLatin1Char(' ') + QString::number(std::lround(*progress * 100)) + QLatin1Char('%');
        return text;
    }
    case UpdateStatus::installing:
        return QStringLiteral("Installing the update. Corvane will reopen in a moment.");
    // Every other status falls through to the messages that depend only on the update.
    default:
        break;
    }
    // A required update gets the unsupported-version wording; any other the plain availability
    // line.
    if (updater.update() && updater.update()->required)
        return QStringLiteral("This version of Corvane is no longer supported. Update to ") + version +
               QStringLiteral(" to keep syncing.");
    return QStringLiteral("Corvane ") + version + QStringLiteral(" is available.");
}

UpdateBanner::UpdateBanner(Updater *updater, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("updateBanner"));
    setAccessibleName(QStringLiteral("Update"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colour(colours::ink));
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    // As tall as its text needs at its width (a wrapped reason included): a
    // band held to its size hint would clip the text and sit centred in its place.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    // A box layout whose direction arrange switches between one row and one column.
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(16, 10, 16, 10);
    m_layout->setSpacing(12);

    // Holds the icon, message, error and progress, so they move as one block when the layout
    // changes direction.
    m_textGroup = new QWidget(this);
    // The icon beside the message line; the error and the progress below the message.
    auto *column = new QVBoxLayout(m_textGroup);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *textRow = new QHBoxLayout;
    textRow->setContentsMargins(0, 0, 0, 0);
    textRow->setSpacing(10);
    m_icon = new QLabel(m_textGroup);
    m_icon->setObjectName(QStringLiteral("updateBannerIcon"));
    m_icon->setFixedSize(iconSize, iconSize);
    textRow->addWidget(m_icon, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_message = plainLabel(QString(), appFont(14, QFont::Medium), colours::onFill, m_textGroup);
    m_message->setObjectName(QStringLiteral("updateBannerMessage"));
    // Expanding, so the message takes the spare width in the row beside the icon.
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_error = plainLabel(QString(), appFont(12), lightRed, m_textGroup);
    m_error->setObjectName(QStringLiteral("updateBannerError"));
    // Wraps, so a long error reason flows onto more lines instead of widening the band.
    m_error->setWordWrap(true);
    m_progress = new QProgressBar(m_textGroup);
    m_progress->setObjectName(QStringLiteral("updateBannerProgress"));
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(160, 4);
    m_progress->setStyleSheet(
        QStringLiteral("QProgressBar { background: rgba(255, 255, 255, 46); border: none; border-radius: 2px; }"
                       "QProgressBar::chunk { background: #F97316; border-radius: 2px; }"));
    textRow->addWidget(m_message, 1);
    column->addLayout(textRow);
    // The icon's width plus the row spacing, 20 + 10 = 30, so the error and the progress start
    // under the message's first letter.
    const int indent = iconSize + textRow->spacing();
    auto *below = new QVBoxLayout;
    below->setContentsMargins(indent, 0, 0, 0);
    below->setSpacing(4);
    below->addWidget(m_error);
    below->addWidget(m_progress, 0, Qt::AlignLeft);
    column->addLayout(below);

    m_buttons = new QWidget(this);
    auto *buttonRow = new QHBoxLayout(m_buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(6);
    m_whatsNew = bannerButton(QStringLiteral("What's new"), QStringLiteral("updateWhatsNew"), m_buttons);
    m_later = bannerButton(QStringLiteral("Later"), QStringLiteral("updateLater"), m_buttons);
    m_install = new QPushButton(QStringLiteral("Update now"), m_buttons);
    m_install->setObjectName(QStringLiteral("updateNow"));
    setButtonLook(m_install, ButtonLook::filled);
    buttonRow->addWidget(m_whatsNew);
    buttonRow->addWidget(m_later);
    buttonRow->addWidget(m_install);

    m_layout->addWidget(m_textGroup, 1, Qt::AlignVCenter);
    m_layout->addWidget(m_buttons, 0, Qt::AlignVCenter | Qt::AlignRight);

    // The binding calls refresh at once (with this updater or null) and on each change of its
    // updater, and may later attach one found above the banner when the banner is placed or shown.
    m_binding = new UpdaterBinding(this, updater, [this](Updater *shown) { refresh(shown); });
    // Each click handler acts on whatever updater the binding holds at click time, and does
    // nothing while it holds none.
    m_binding->onClick(m_whatsNew, [this](Updater &shown) {
        if (shown.update())
            spawn(openNotes(QPointer<QWidget>(this), *shown.update()));
    });
    m_binding->onClick(m_later, [](Updater &shown) { shown.dismiss(); });
    // Spawned, so the click handler returns at once while the installation runs.
    m_binding->onClick(m_install, [](Updater &shown) { spawn(shown.install()); });
}

Updater *UpdateBanner::updater() const
{
    return m_binding->updater();
}

void UpdateBanner::refresh(Updater *updater)
{
    // Hidden both without an updater and when the updater says the banner is not to show; the rest
    // is then skipped.
    const bool shown = updater && updater->showBanner();
    setVisible(shown);
    if (!shown)
        return;
    const UpdateStatus status = updater->status();
    const bool busy = status == UpdateStatus::downloading || status == UpdateStatus::installing;
    const AppUpdate &update = *updater->update();

    m_message->setText(updateBannerMessage(*updater));
    // The pixmap is rebuilt on the first refresh and when busy flips, not on each progress change;
    // m_iconSet covers the first call, where the default of m_busyIcon could match.
    if (!m_iconSet || m_busyIcon != busy) {
        m_icon->setPixmap(busy
                              ? downloadPixmap(Qt::white, devicePixelRatioF())
                              : makeIcon(Icon::sync, Qt::white).pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
        m_busyIcon = busy;
        m_iconSet = true;
    }
    // Text and visibility follow the optional error: no error gives an empty, hidden label.
    m_error->setText(updater->error().value_or(QString()));
    m_error->setVisible(updater->error().has_value());

    m_progress->setVisible(status == UpdateStatus::downloading);
    if (const std::optional<double> progress = updater->progress()) {
        // A range of 0 to 1000 gives the bar tenths of a percent: 0.4267 becomes 427.
        m_progress->setRange(0, 1000);
        m_progress->setValue(int(std::lround(*progress * 1000)));
    } else {
        // Indeterminate while the size is unknown.
        m_progress->setRange(0, 0);
    }

    // The buttons are hidden while downloading or installing; "What's new" shows only with notes,
    // "Later" only for an update that is not required.
    m_buttons->setVisible(!busy);
    m_whatsNew->setVisible(update.notes.has_value());
    m_later->setVisible(!update.required);
    // The visibility changes above alter the widths arrange compares, so it runs after them.
    arrange();
}

void UpdateBanner::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The one-line or two-line choice is made again at the new width.
    arrange();
}

// The text and the buttons share one line when there is room for both.
void UpdateBanner::arrange()
{
    const QMargins margins = m_layout->contentsMargins();
    // The message's width on one unwrapped line, plus the icon and its 10-pixel gap.
    const int text = iconSize + 10 + QFontMetrics(m_message->font()).horizontalAdvance(m_message->text());
    // isVisibleTo(this), not isVisible, so the buttons count while the banner itself is still
    // hidden.
    const int buttons = m_buttons->isVisibleTo(this) ? m_buttons->sizeHint().width() + m_layout->spacing() : 0;
    // For example, margins 16 + 16, text 330 and buttons 250 + 12 need 624; a banner 600 wide goes
    // to two lines.
    const bool oneLine = width() >= margins.left() + text + buttons + margins.right();
    const auto direction = oneLine ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Changed only when the choice differs, so repeated resizes do not keep asking for new
    // geometry.
    if (m_layout->direction() != direction) {
        m_layout->setDirection(direction);
        // On two lines the message may wrap as well.
        m_message->setWordWrap(!oneLine);
        // The band's height hint changes with the direction and the wrap, so the parent layout is
        // told to read it again.
        updateGeometry();
    }
}

// The dialog is built without a parent and handed to showModal; the task finishes once the dialog
// is dismissed.
QCoro::Task<> showWhatsNew(QWidget *context, AppUpdate update)
{
    auto *dialog = new ModalDialog;
    dialog->setObjectName(QStringLiteral("whatsNewDialog"));
    const QString title = QStringLiteral("What's new in ") + update.version;
    dialog->setAccessibleName(title);
    dialog->setPreferredWidth(460);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    QLabel *titleLabel = plainLabel(title, appFont(18, QFont::DemiBold), colours::ink, dialog);
    titleLabel->setObjectName(QStringLiteral("whatsNewTitle"));
    titleLabel->setWordWrap(true);
    layout->addWidget(titleLabel);

    auto *scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("whatsNewScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Notes longer than 360 pixels scroll instead of growing the dialog.
    scroll->setMaximumHeight(360);
    // An update without notes shows an empty body.
    QLabel *notes = plainLabel(update.notes.value_or(QString()), appFont(14), colours::secondaryText, scroll);
    notes->setObjectName(QStringLiteral("whatsNewNotes"));
    notes->setWordWrap(true);
    notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll->setWidget(notes);
    layout->addWidget(scroll, 1);

    DialogButtons buttons(dialog);
    QPushButton *close = buttons.add(QStringLiteral("Close"), QStringLiteral("whatsNewClose"), ButtonLook::filled,
                                     [dialog] { dialog->dismiss(); });
    layout->addLayout(buttons.layout());
    // Keyboard focus starts on the Close button.
    dialog->setInitialFocus(close);
    co_await showModal(context, dialog);
}

} // namespace corvane
