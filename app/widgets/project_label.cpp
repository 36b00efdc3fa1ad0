/*
 * Shows a project name with a coloured dot. distinctClient decides whether a client suffix is
 * shown. ProjectDot paints a standalone circle. ProjectLabel lays out a StyledText after a left
 * margin that leaves room for the dot, and paints the dot itself at a top offset worked out in its
 * constructor.
 */
#include "widgets/project_label.h"

#include "theme/theme.h"
#include "widgets/hex_colour.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace corvane {

std::optional<QString> distinctClient(const QString &name, const std::optional<QString> &client)
{
    // A missing client becomes an empty string, so none and blank are treated alike; e.g. name "
    // Acme " with client "ACME" gives none.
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

// Room the dot and the gap after it take before the name.
constexpr int kDotSize = 8;
constexpr int kDotGap = 8;

ProjectLabel::ProjectLabel(const std::optional<QString> &colorHex, const QString &name,
                           const std::optional<QString> &client, qreal size, int maxLines, QWidget *parent)
    : QWidget(parent), m_dotColour(colorHex ? colorFromHex(*colorHex) : colour(colours::hint))
{
    setObjectName(QStringLiteral("projectLabel"));
    m_text = new StyledText(this);
    std::vector<TextRun> runs{{name, appFont(size, QFont::Medium), colour(colours::ink)}};
    if (const auto shown = distinctClient(name, client))
        runs.push_back({QStringLiteral("  \u00B7  ") + *shown, appFont(size), colour(colours::secondaryText)});
    m_text->setRuns(std::move(runs));
    m_text->setMaxLines(maxLines);
    // The full text, name and client together, is handed over for the tooltip shown when the label
    // is cut.
    m_text->setToolTipWhenCut(m_text->text());
    // The dot sits on the centre of the first line.
    const int firstLine = QFontMetrics(appFont(size, QFont::Medium)).height();
    // Centres the 8-unit dot on the first line's height; e.g. a 17-pixel line gives (17 - 8) / 2 =
    // 4, and a line shorter than the dot is clamped to 0.
    m_dotTop = std::max(0, (firstLine - kDotSize) / 2);
    auto *layout = new QHBoxLayout(this);
    // The left margin of dot plus gap keeps the text clear of the strip where paintEvent draws the
    // dot.
    layout->setContentsMargins(kDotSize + kDotGap, 0, 0, 0);
    layout->addWidget(m_text, 1);
    // Screen readers get the same combined name-and-client text.
    setAccessibleName(m_text->text());
}

QString ProjectLabel::text() const
{
    return m_text->text();
}

void ProjectLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_dotColour);
    painter.drawEllipse(QRectF(0, m_dotTop, kDotSize, kDotSize));
}

} // namespace corvane
