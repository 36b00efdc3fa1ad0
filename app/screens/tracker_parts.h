#pragma once

// Pieces the time tracker's card and the time entry dialog share.

#include "models/project.h"
#include "utils/time_types.h"
#include "widgets/icons.h"

#include <QAbstractButton>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QMenu;

namespace corvane {

// A menu of projects, each shown as its colour dot, name and distinct client;
// `starredId` gets a star after its name. Choosing one calls `onChoose`.
QMenu *projectMenu(const std::vector<Project> &projects, std::optional<std::int64_t> starredId,
                   std::function<void(const Project &)> onChoose, QWidget *parent);

// A tappable read-only field: the text (in the hint colour as a placeholder)
// and a trailing icon. No onTap makes it inert.
class PickerField : public QAbstractButton {
    Q_OBJECT
public:
    PickerField(const QString &text, Icon icon, std::function<void()> onTap, bool placeholder = false,
                const QString &tooltip = {}, QWidget *parent = nullptr);
    QString shownText() const { return m_text; }
    void setText(const QString &text, bool placeholder);
    void setOnTap(std::function<void()> onTap);
    bool isPlaceholder() const { return m_placeholder; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    std::function<void()> m_onTap;
    Icon m_icon;
    bool m_placeholder;
};

// The instant of a wall-clock end typed as a time of day on the start's date:
// `endOnDate` when after `start`, else the same time a day later.
WallClock endAfter(WallClock start, WallClock endOnDate);

} // namespace corvane
