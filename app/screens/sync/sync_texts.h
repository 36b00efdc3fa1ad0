#pragma once

// What the sync pieces say: the status's icon, colour and sentence, a refused
// change's tile and discard question, and the sign-out question.

#include "offline/local_store.h"
#include "offline/sync_status.h"
#include "widgets/screen_icons.h"

#include <QColor>
#include <QString>

#include <cstdint>

namespace corvane {

// The icon and the chip colour of a status.
ScreenIcon syncIconFor(const SyncStatus &status);
QColor syncColorFor(const SyncStatus &status);
// The panel's sentence under the status label.
QString explainSyncStatus(const SyncStatus &status);

// The texts of a refused change's tile and of its discard question.
QString attentionTitle(const AttentionItem &item);
QString attentionReason(const AttentionItem &item);
QString discardMessage(const AttentionItem &item);

// The sign-out question's title for `waiting` changes.
QString signOutTitle(std::int64_t waiting);
QString signOutMessage(const QString &userName);

} // namespace corvane
