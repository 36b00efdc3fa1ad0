#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace corvane {

class AppMessenger;

// The floating message bar over a root widget: an ink box near the bottom
// edge that shows the messenger's current text. It mounts itself on the
// messenger (by default the app-wide one) and follows its shown and hidden
// signals, so a new message replaces the one shown and the messenger's timer
// takes it away.
class MessageBar : public QWidget {
    Q_OBJECT
public:
    explicit MessageBar(QWidget *root);
    MessageBar(QWidget *root, AppMessenger &messenger);
    ~MessageBar() override;

    // The text shown, or empty while hidden.
    QString text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showText(const QString &text);
    void place();

    QPointer<AppMessenger> m_messenger;
    QLabel *m_label;
};

} // namespace corvane
