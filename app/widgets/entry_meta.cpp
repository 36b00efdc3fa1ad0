/*
 * Lays out an optional leading widget followed by one TagChip per tag in a FlowLayout, so the
 * chips wrap across lines.
 */
#include "widgets/entry_meta.h"

#include "widgets/flow_layout.h"
#include "widgets/tag_chip.h"

namespace corvane {

EntryMeta::EntryMeta(QWidget *leading, const std::vector<Tag> &tags, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("entryMeta"));
    auto *flow = new FlowLayout(this, 6, 4);
    // A null leading widget is skipped, leaving only the chips.
    if (leading)
        flow->addWidget(leading);
    for (const Tag &tag : tags)
        flow->addWidget(new TagChip(tag, this));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets a parent layout ask for more height when the chips wrap onto more
    // lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

} // namespace corvane
