#pragma once

#include "widgets/styled_text.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace corvane {

// The client worth showing beside a project name: trimmed, none when blank or
// equal to the name apart from case and surrounding blanks.
std::optional<QString> distinctClient(const QString &name, const std::optional<QString> &client);

// A filled circle of the colour and diameter.
class ProjectDot : public QWidget {
    Q_OBJECT
public:
    ProjectDot(QColor colour, int size, QWidget *parent = nullptr);
    QColor colour() const { return m_colour; }
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colour;
    int m_size;
};

// An 8-unit dot in the project colour (hint when none) on the first line, then
// the name in ink and "  ·  " with the client in secondary text when distinct;
// cut with an ellipsis after `maxLines` lines.
class ProjectLabel : public QWidget {
    Q_OBJECT
public:
    ProjectLabel(const std::optional<QString> &colorHex, const QString &name, const std::optional<QString> &client,
                 qreal size = 14, int maxLines = 1, QWidget *parent = nullptr);
    QString text() const;
    QColor dotColour() const { return m_dotColour; }

protected:
    // The dot, painted here rather than by a widget of its own.
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_dotColour;
    int m_dotTop = 0;
    StyledText *m_text;
};

} // namespace corvane
