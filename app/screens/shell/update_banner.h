#pragma once

// The update banner: a dark band above every page that offers a newer
// version, shows the download and installation, and opens the release notes.
// Also the updater as the root view holds it, and the lookup views use to
// find it.

#include "screens/shell/corvane_app.h"
#include "update/updater.h"

#include <QCoroTask>
#include <QFrame>
#include <QPointer>

#include <functional>
#include <memory>

class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace corvane {

class UpdaterBinding;

// The Updater provided above `widget` (by the root view, or by
// provideUpdater on an ancestor); none when there is none.
Updater *maybeUpdater(const QWidget *widget);
// Makes `updater` the one found by maybeUpdater below `widget`.
void provideUpdater(QWidget *widget, Updater *updater);

// The updater as the root view holds it: started by the start-up routine, and
// the maker of the banner.
class ShellUpdater : public AppUpdater {
public:
    explicit ShellUpdater(std::unique_ptr<Updater> updater);
    void start() override;
    QWidget *makeBanner(QWidget *parent) override;
    Updater &updater() { return *m_updater; }

private:
    std::unique_ptr<Updater> m_updater;
};

// The start-up routine's updater: `feedUrl` empty means updates are off.
std::unique_ptr<AppUpdater> makeAppUpdater(QString version, QString feedUrl,
                                           std::function<QCoro::Task<>()> installerLaunched,
                                           Updater::Options options = {});
// The feed address for the service's base address, as text (empty: none).
QString appUpdateFeedUrl(const QString &apiBaseUrl);

// The banner's message for the updater's state.
QString updateBannerMessage(const Updater &updater);

class UpdateBanner : public QFrame {
    Q_OBJECT
public:
    // `updater` null: found with maybeUpdater once the banner is placed.
    explicit UpdateBanner(Updater *updater, QWidget *parent = nullptr);

    Updater *updater() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh(Updater *updater);
    void arrange();

    UpdaterBinding *m_binding = nullptr;
    QBoxLayout *m_layout = nullptr;
    QWidget *m_textGroup = nullptr;
    QWidget *m_buttons = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_error = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_whatsNew = nullptr;
    QPushButton *m_later = nullptr;
    QPushButton *m_install = nullptr;
    bool m_busyIcon = false;
    bool m_iconSet = false;
};

// The release notes in a dialog titled "What's new in " + version, with a
// "Close" button; completes when it is closed.
QCoro::Task<> showWhatsNew(QWidget *context, AppUpdate update);

} // namespace corvane
