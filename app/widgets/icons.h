#pragma once

#include <QColor>
#include <QIcon>

namespace corvane {

// The app's line icons, drawn as vector paths at whatever size and pixel
// ratio they are asked for.
enum class Icon {
    add,
    check,
    checkBox,
    checkBoxBlank,
    close,
    search,
    tag,
    task,
    clock,
    calendar,
    dateRange,
    play,
    stop,
    moreVert,
    sync,
    syncProblem,
    cloudOff,
    cloudDone,
    edit,
    remove,
    folder,
    history,
    list,
    lock,
    mail,
    person,
    warning,
    error,
    ticket,
    copy,
    upload,
    chart,
    table,
    chevronLeft,
    chevronRight,
    timer,
    logout,
    settings,
    star,
    refresh,
    inbox,
    moreHoriz,
    starOutline,
    checkCircle,
    replay,
};

// The icon in one colour (the disabled mode in the hint colour at half strength).
QIcon makeIcon(Icon icon, QColor colour);

} // namespace corvane
