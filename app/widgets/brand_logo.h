#pragma once

#include <QWidget>

class QSvgRenderer;

namespace corvane {

// The reversed brand logo scaled into the height, centred; read out as "Corvane".
class BrandLogo : public QWidget {
    Q_OBJECT
public:
    explicit BrandLogo(int height, QWidget *parent = nullptr);
    bool isLoaded() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSvgRenderer *m_renderer;
    int m_height;
};

} // namespace corvane
