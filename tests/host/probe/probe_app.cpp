// A stand-in for data/app.so that reports what the engine handed it.
// Environment:
//   CORVANE_PROBE_OUT     file that gets "kind KIND" and "args ARG1␟ARG2…" lines
//   CORVANE_PROBE_REFUSE  present: refuse to make the view
//   CORVANE_PROBE_CLOSE   a file: once it exists, close the window (or with
//                         content "quit", ask the window manager to destroy it)
#include "engine.h"

#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

void report(const QByteArray &line)
{
    QFile out(qEnvironmentVariable("CORVANE_PROBE_OUT"));
    if (out.open(QIODevice::Append))
        out.write(line + '\n');
}

} // namespace

extern "C" Q_DECL_EXPORT bool corvane_app_main(const QStringList &arguments, QWidget *rootView,
                                               corvane::Messenger *messenger)
{
    report(QByteArray("kind ") + PROBE_KIND);
    report("args " + arguments.join(QChar(0x241F)).toUtf8());
    if (qEnvironmentVariableIsSet("CORVANE_PROBE_REFUSE"))
        return false;
    auto *layout = new QVBoxLayout(rootView);
    layout->addWidget(new QLabel(QStringLiteral("probe"), rootView));
    const QString closeFile = qEnvironmentVariable("CORVANE_PROBE_CLOSE");
    if (!closeFile.isEmpty()) {
        auto *poll = new QTimer(rootView);
        QObject::connect(poll, &QTimer::timeout, rootView, [poll, rootView, messenger, closeFile] {
            QFile file(closeFile);
            if (!file.open(QIODevice::ReadOnly))
                return;
            poll->stop();
            if (file.readAll().trimmed() == "quit") {
                messenger->send(QStringLiteral("corvane/window_manager"),
                                corvane::MethodCall{QStringLiteral("destroy"), {}}, [](corvane::MethodReply reply) {
                                    report("destroy " + QByteArray::number(int(reply.kind)));
                                });
            } else {
                rootView->window()->close();
            }
        });
        poll->start(50);
    }
    return true;
}
