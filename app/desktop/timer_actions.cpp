#include "desktop/timer_actions.h"

namespace corvane {

QString describeEntry(const TimeEntry &entry)
{
    QString name;
    if (entry.task)
        name = entry.task->name;
    else if (entry.description)
        name = entry.description->trimmed();
    if (name.isEmpty())
        return entry.project.name;
    return name + QStringLiteral(" · ") + entry.project.name;
}

} // namespace corvane
