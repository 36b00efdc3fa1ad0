#pragma once

#include "offline/sync_status.h"

#include <QAbstractButton>
#include <QString>

namespace corvane {

// The small control in the workspace header: the status icon with the label,
// or in the compact form the icon and the count of changes that wait.
class SyncStatusChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit SyncStatusChip(QWidget *parent = nullptr);

    void setStatus(const SyncStatus &status);
    const SyncStatus &status() const { return m_status; }
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    // The text drawn beside the icon: the label, or in the compact form the
    // attention count, else the pending count, else nothing.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    SyncStatus m_status;
    bool m_compact = false;
};

} // namespace corvane
