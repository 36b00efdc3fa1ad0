// The floor of bench/startup: a bare Qt Widgets window made the way the host
// makes its window (argc 1, same title, origin and size), shown at once.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int, char **argv)
{
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Corvane"));
    window.setGeometry(10, 10, 560, 820);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Corvane"), &window));
    window.show();
    return application.exec();
}
