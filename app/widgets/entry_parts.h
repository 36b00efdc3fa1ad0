#pragma once

#include "models/tag.h"
#include "widgets/common.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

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

// The tag's name (11.5, medium, ink) in a pill filled with the tag colour at
// 12 % and bordered with it at 35 %.
class TagChip : public QWidget {
    Q_OBJECT
public:
    explicit TagChip(const Tag &tag, QWidget *parent = nullptr);
    QColor tagColour() const { return m_colour; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QColor m_colour;
};

// The leading view followed by one TagChip per tag, wrapping onto further lines.
class EntryMeta : public QWidget {
    Q_OBJECT
public:
    EntryMeta(QWidget *leading, const std::vector<Tag> &tags, QWidget *parent = nullptr);
};

// A pill (page colour, border) with the icon, then the value (12.5, medium,
// ink, cut) or, with no value and no children, the label (secondary text);
// then the children. The tooltip covers the chip; no onTap disables it.
class PickerChip : public QAbstractButton {
    Q_OBJECT
public:
    PickerChip(Icon icon, const std::optional<QString> &value, const QString &label, const QString &tooltip,
               std::function<void()> onTap, std::vector<QWidget *> children = {}, QWidget *parent = nullptr);
    // The text shown after the icon (value or label), or empty.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class QLabel *m_text = nullptr;
    QString m_shown;
};

} // namespace corvane
