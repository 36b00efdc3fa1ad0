#pragma once

#include "widgets/styled_text.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace corvane {

// The texts of an entry's title line: what is shown and what its tooltip says
// when cut. No task name and no description gives the placeholder.
struct EntryTitleText {
    // Empty when only the placeholder shows.
    QString taskName;
    // Shown after the task name (or alone); empty for none.
    QString description;
    QString toolTip;
    bool placeholder = false;

    static EntryTitleText of(const std::optional<QString> &taskName, const std::optional<QString> &description);
};

// The title line of a time entry, ink at the size: the task name in semi-bold
// followed by two spaces and the description in secondary text when it adds
// something; the description alone; or the placeholder in the hint colour.
class EntryTitle : public QWidget {
    Q_OBJECT
public:
    EntryTitle(const std::optional<QString> &taskName, const std::optional<QString> &description, qreal size,
               const QString &placeholder, QWidget *parent = nullptr);
    QString text() const;
    const EntryTitleText &parts() const { return m_parts; }
    StyledText *textView() const { return m_text; }

private:
    EntryTitleText m_parts;
    StyledText *m_text;
};

} // namespace corvane
