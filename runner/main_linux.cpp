// The Linux host: the same steps as the Win32 host, in the same order.
#include "host_window.h"

#include <QApplication>

// The leak checker's entry point when the program runs under it; null otherwise.
extern "C" __attribute__((weak)) void __lsan_do_leak_check();

int main(int argc, char **argv)
{
    // Output goes to the terminal the program was started from, if any; there
    // is no console to attach and no COM to initialise.

    // Qt sees the program name only, so it takes none of the user's words.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    // The host ends the loop when its window is gone, not when it hides.
    QApplication::setQuitOnLastWindowClosed(false);

    corvane::EngineProject project(QStringLiteral("data"));
    project.setEntrypointArguments(corvane::commandLineArguments(argc, argv));

    corvane::HostWindow window(project);
    if (!window.open(QStringLiteral("Corvane"), QPoint(10, 10), QSize(560, 820)))
        return 1;
    window.setQuitWhenDestroyed(true);

    const int code = application.exec();
    // Under the leak checker, check here, once the loop has ended and the
    // engine is released: at exit Qt stops its D-Bus thread during static
    // destruction, and that thread frees its own data while the exit check
    // runs, which then reports it now and then.
    if (__lsan_do_leak_check)
        __lsan_do_leak_check();
    return code;
}
