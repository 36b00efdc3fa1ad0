#pragma once

#include <QAbstractButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace corvane {

// The ten colours offered for projects and tags, in their order.
const QStringList &swatchColours();

// A 28 x 28 circle of the colour; selected, it carries an ink ring and a
// white check mark. Pressing it calls onTap.
class ColourSwatch : public QAbstractButton {
    Q_OBJECT
public:
    ColourSwatch(QString color, bool selected, std::function<void()> onTap, QWidget *parent = nullptr);
    const QString &color() const { return m_color; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override { return QSize(28, 28); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_color;
    bool m_selected;
    QVariantAnimation *m_animation;
    double m_mark;
};

// A row of swatches, one per palette colour, spread across the width; the one
// whose text equals the choice is selected and tapping one chooses it.
class SwatchRow : public QWidget {
    Q_OBJECT
public:
    explicit SwatchRow(std::optional<QString> chosen, QWidget *parent = nullptr);
    const std::optional<QString> &chosen() const { return m_chosen; }
    ColourSwatch *swatch(int index) const { return m_swatches[std::size_t(index)]; }

signals:
    void chosenChanged(const QString &color);

private:
    std::optional<QString> m_chosen;
    std::array<ColourSwatch *, 10> m_swatches{};
};

} // namespace corvane
