#pragma once

#include "widgets/icons.h"

#include <QAbstractButton>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace corvane {

class ElidedLabel;

// A pill (page colour, border) with the icon, then the value (12.5, medium,
// ink, cut) or, with no value and no children, the label (secondary text);
// then the children. The tooltip covers the chip; no onTap disables it.
class PickerChip : public QAbstractButton {
    Q_OBJECT
public:
    PickerChip(Icon icon, const std::optional<QString> &value, const QString &label, const QString &tooltip,
               std::function<void()> onTap, std::vector<QWidget *> children = {}, QWidget *parent = nullptr);
    // The text shown after the icon (value or label), or empty.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ElidedLabel *m_text = nullptr;
    QString m_shown;
};

} // namespace corvane
