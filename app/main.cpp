// The entry symbol of data/app.so, which the engine calls with the words
// after the program's name, the root view to fill and the messenger.
#include "engine.h"

#include <QLabel>
#include <QVBoxLayout>

extern "C" Q_DECL_EXPORT bool corvane_app_main(const QStringList &arguments, QWidget *rootView,
                                               corvane::Messenger *messenger)
{
    Q_UNUSED(arguments);
    Q_UNUSED(messenger);
    // A plain page until the app shell fills the root view.
    auto *layout = new QVBoxLayout(rootView);
    auto *title = new QLabel(QStringLiteral("Corvane"), rootView);
    title->setObjectName(QStringLiteral("placeholderTitle"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    return true;
}
