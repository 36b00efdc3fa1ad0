#pragma once

#include "models/tag.h"

#include <QWidget>

#include <vector>

namespace corvane {

// The leading view followed by one TagChip per tag, wrapping onto further lines.
class EntryMeta : public QWidget {
    Q_OBJECT
public:
    EntryMeta(QWidget *leading, const std::vector<Tag> &tags, QWidget *parent = nullptr);
};

} // namespace corvane
