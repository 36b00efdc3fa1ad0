/*
 * Builds a list card's header row: a count label stretched over the spare width and a filled add
 * button at the right whose clicks call onPress.
 */
#include "widgets/list_header.h"

#include "theme/theme.h"
#include "widgets/button_look.h"
#include "widgets/icons.h"
#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <utility>

namespace corvane {

QWidget *listHeader(const QString &count, const QString &buttonText, const QString &buttonName,
                    std::function<void()> onPress, QWidget *parent)
{
    auto *header = new QWidget(parent);
    header->setObjectName(QStringLiteral("listHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 12, 10);
    QLabel *label = plainLabel(count, appFont(12, QFont::DemiBold), colours::secondaryText, header);
    label->setObjectName(QStringLiteral("countText"));
    row->addWidget(label, 1);
    auto *button = new QPushButton(makeIcon(Icon::add, Qt::white), buttonText, header);
    button->setObjectName(buttonName);
    setButtonLook(button, ButtonLook::filled);
    // onPress is moved into the lambda, and with header as the connection's context the call stops
    // once the header is destroyed.
    QObject::connect(button, &QPushButton::clicked, header, [onPress = std::move(onPress)] { onPress(); });
    row->addWidget(button);
    return header;
}

} // namespace corvane
