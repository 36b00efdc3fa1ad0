/*
 * Turns an entry's optional task name and description into the texts of its title line, then
 * builds the widget that shows them. EntryTitleText::of trims both inputs and picks one of three
 * cases: the task name with or without a description, the description alone, or the placeholder.
 * EntryTitle computes those parts first, in its initializer list, and then picks the view from
 * them. The placeholder gets a one-line StyledText with no tooltip. Any other case gets a
 * WrappingText made from styled runs plus the computed tooltip.
 */
#include "widgets/entry_title.h"

#include "theme/theme.h"
#include "widgets/wrapping_text.h"

#include <QHBoxLayout>

#include <utility>
#include <vector>

namespace corvane {

EntryTitleText EntryTitleText::of(const std::optional<QString> &taskName, const std::optional<QString> &description)
{
    EntryTitleText t;
    // Trimming first means a name or description made only of spaces counts as absent.
    const QString task = taskName.value_or(QString()).trimmed();
    const QString text = description.value_or(QString()).trimmed();
    if (!task.isEmpty()) {
        t.taskName = task;
        // A description that only repeats the task name is dropped, ignoring case: task "Review"
        // with description "review " keeps only "Review", and the tooltip is "Review".
        if (!text.isEmpty() && text.toLower() != task.toLower())
            t.description = text;
        // With both parts, the tooltip joins them with a spaced middle dot.
        t.toolTip = t.description.isEmpty() ? task : task + QStringLiteral(" \u00B7 ") + t.description;
    } else if (!text.isEmpty()) {
        t.description = text;
        t.toolTip = text;
    } else {
        // Leaves the tooltip empty; the constructor then uses a plain StyledText, which is never
        // given one.
        t.placeholder = true;
    }
    return t;
}

EntryTitle::EntryTitle(const std::optional<QString> &taskName, const std::optional<QString> &description, qreal size,
                       const QString &placeholder, QWidget *parent)
    : QWidget(parent), m_parts(EntryTitleText::of(taskName, description))
{
    setObjectName(QStringLiteral("entryTitle"));
    if (m_parts.placeholder) {
        m_text = new StyledText(this);
        m_text->setRuns({{placeholder, appFont(size), colour(colours::hint)}});
        m_text->setMaxLines(1);
    } else {
        std::vector<TextRun> span;
        if (!m_parts.taskName.isEmpty()) {
            span.push_back({m_parts.taskName, appFont(size, QFont::DemiBold), colour(colours::ink)});
            if (!m_parts.description.isEmpty())
                span.push_back(
                    {QStringLiteral("  ") + m_parts.description, appFont(size), colour(colours::secondaryText)});
        } else {
            span.push_back({m_parts.description, appFont(size), colour(colours::ink)});
        }
        // The text view is a child of this widget, so Qt deletes it along with the title.
        m_text = new WrappingText(m_parts.toolTip, std::move(span), this);
    }
    m_text->setObjectName(QStringLiteral("entryTitleText"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets the enclosing layout ask how tall the title is at a given width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Set after the view exists, because the accessible name comes from the text it shows.
    setAccessibleName(m_text->text());
}

QString EntryTitle::text() const
{
    return m_text->text();
}

} // namespace corvane
