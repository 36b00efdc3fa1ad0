#pragma once

// The "Updates" section of the settings screen: the running version, what
// the updater is doing, and the buttons to check and to install.

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

class Updater;
class UpdaterBinding;

// The section's content; it finds the Updater above it (maybeUpdater) and is
// empty when there is none.
QWidget *createUpdateSettingsSection(QWidget *parent);

// The status line for the updater's state.
QString updateSettingsStatus(const Updater &updater);

class UpdateSettingsSection : public QWidget {
    Q_OBJECT
public:
    // `updater` null: found with maybeUpdater once the section is placed.
    explicit UpdateSettingsSection(Updater *updater = nullptr, QWidget *parent = nullptr);

    Updater *updater() const;

private:
    void refresh(Updater *updater);

    UpdaterBinding *m_binding = nullptr;
    QWidget *m_content = nullptr;
    QLabel *m_version = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_check = nullptr;
    QPushButton *m_install = nullptr;
};

} // namespace corvane
