/*
 * Builds the "Updates" section of the settings page: a version label, a status line and the "Check
 * for updates" and "Update now" buttons, all inside one content widget. The UpdaterBinding made at
 * the end of the constructor holds the link to an Updater and calls refresh with it, which may be
 * null. refresh rewrites every label and button from that updater, taking the text from
 * updateSettingsStatus. createUpdateSettingsSection passes whatever maybeUpdater(parent) gives as
 * the updater.
 */
#include "screens/settings/update_settings_section.h"

#include "screens/shell/update_banner.h"
#include "screens/shell/updater_binding.h"
#include "theme/theme.h"
#include "update/updater.h"
#include "utils/async.h"
#include "widgets/button_look.h"
#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

QWidget *createUpdateSettingsSection(QWidget *parent)
{
    return new UpdateSettingsSection(maybeUpdater(parent), parent);
}

QString updateSettingsStatus(const Updater &updater)
{
    const QString byItself = QStringLiteral("Corvane checks for updates by itself.");
    // Without a feed URL the status is never read, so this message wins over every state.
    if (!updater.feedUrl())
        return QStringLiteral("Updates are off in this build (it uses another server).");
    switch (updater.status()) {
    case UpdateStatus::checking:
        return QStringLiteral("Checking for updates…");
    case UpdateStatus::upToDate:
        return QStringLiteral("You're up to date.");
    case UpdateStatus::available:
    case UpdateStatus::downloading:
    case UpdateStatus::installing:
        // All three states share one line; when no update is held the version is empty, giving
        // "Version  is available."
        return QStringLiteral("Version ") + (updater.update() ? updater.update()->version : QString()) +
               QStringLiteral(" is available.");
    case UpdateStatus::failed:
        // A failure without an error message falls back to the generic line.
        return updater.error().value_or(byItself);
    case UpdateStatus::idle:
        break;
    }
    return byItself;
}

UpdateSettingsSection::UpdateSettingsSection(Updater *updater, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("updateSettingsSection"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Everything sits in m_content so refresh can hide the whole section with one call while the
    // outer widget stays in its parent's layout.
    m_content = new QWidget(this);
    outer->addWidget(m_content);
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_version = plainLabel(QString(), appFont(14, QFont::Medium), colours::ink, m_content);
    m_version->setObjectName(QStringLiteral("updateCurrentVersion"));
    m_status = plainLabel(QString(), appFont(12), colours::secondaryText, m_content);
    m_status->setObjectName(QStringLiteral("updateStatusLine"));
    m_status->setWordWrap(true);
    layout->addWidget(m_version);
    layout->addWidget(m_status);
    layout->addSpacing(8);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_check = new QPushButton(QStringLiteral("Check for updates"), m_content);
    m_check->setObjectName(QStringLiteral("updateCheck"));
    setButtonLook(m_check, ButtonLook::outlined);
    m_install = new QPushButton(QStringLiteral("Update now"), m_content);
    m_install->setObjectName(QStringLiteral("updateInstall"));
    setButtonLook(m_install, ButtonLook::filled);
    buttons->addWidget(m_check);
    buttons->addWidget(m_install);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // The callback writes to every label and button, so the binding is set up only after they all
    // exist.
    m_binding = new UpdaterBinding(this, updater, [this](Updater *shown) { refresh(shown); });
    // The check task is spawned, not awaited, so the click handler returns at once.
    m_binding->onClick(m_check, [](Updater &shown) { spawn(shown.check(true)); });
    m_binding->onClick(m_install, [](Updater &shown) { spawn(shown.install()); });
}

Updater *UpdateSettingsSection::updater() const
{
    return m_binding->updater();
}

void UpdateSettingsSection::refresh(Updater *updater)
{
    // Nothing at all without an updater.
    m_content->setVisible(updater != nullptr);
    if (!updater)
        return;
    m_version->setText(QStringLiteral("Corvane ") + updater->currentVersion());
    m_status->setText(updateSettingsStatus(*updater));
    // With no feed URL, or while a check runs, the button is disabled, so the button cannot start
    // a second check.
    m_check->setEnabled(updater->feedUrl().has_value() && updater->status() != UpdateStatus::checking);
    // Only the available state with an update held shows the button; it is hidden while
    // downloading or installing, though the status line still names the version.
    m_install->setVisible(updater->update().has_value() && updater->status() == UpdateStatus::available);
}

} // namespace corvane
