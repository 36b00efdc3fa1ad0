#pragma once

#include "widgets/icons.h"

#include <QAbstractButton>
#include <QString>

#include <functional>

namespace corvane {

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

} // namespace corvane
