#include "widgets/project_label.h"

#include "theme/theme.h"
#include "widgets/hex_colour.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace corvane {

std::optional<QString> distinctClient(const QString &name, const std::optional<QString> &client)
{
    const QString trimmed = client.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (trimmed.toLower() == name.trimmed().toLower())
        return std::nullopt;
    return trimmed;
}

ProjectDot::ProjectDot(QColor colour, int size, QWidget *parent) : QWidget(parent), m_colour(colour), m_size(size)
{
    setFixedSize(size, size);
}

void ProjectDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour);
    painter.drawEllipse(QRectF(0, 0, m_size, m_size));
}

ProjectLabel::ProjectLabel(const std::optional<QString> &colorHex, const QString &name,
                           const std::optional<QString> &client, qreal size, int maxLines, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("projectLabel"));
    const QColor dot = colorHex ? colorFromHex(*colorHex) : colour(colours::hint);
    m_dot = new ProjectDot(dot, 8, this);
    m_text = new StyledText(this);
    std::vector<TextRun> runs{{name, appFont(size, QFont::Medium), colour(colours::ink)}};
    if (const auto shown = distinctClient(name, client))
        runs.push_back({QStringLiteral("  \u00B7  ") + *shown, appFont(size), colour(colours::secondaryText)});
    m_text->setRuns(std::move(runs));
    m_text->setMaxLines(maxLines);
    m_text->setToolTipWhenCut(m_text->text());
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The dot sits on the centre of the first line.
    const int firstLine = QFontMetrics(appFont(size, QFont::Medium)).height();
    auto *dotBox = new QVBoxLayout;
    dotBox->setContentsMargins(0, std::max(0, (firstLine - 8) / 2), 0, 0);
    dotBox->addWidget(m_dot);
    dotBox->addStretch();
    layout->addLayout(dotBox);
    layout->addWidget(m_text, 1);
    setAccessibleName(m_text->text());
}

QString ProjectLabel::text() const
{
    return m_text->text();
}

QColor ProjectLabel::dotColour() const
{
    return m_dot->colour();
}

} // namespace corvane
