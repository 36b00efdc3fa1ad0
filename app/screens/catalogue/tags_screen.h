#pragma once

// The workspace's tags as a pushed page: add a tag, rename or recolour one
// and (owners) delete one, each through the workspace scope.

#include "models/tag.h"
#include "screens/scope_page.h"
#include "widgets/modal_host.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class SwatchRow;
class WorkspaceScope;

// What the tag dialog closes with.
struct TagAnswer {
    QString color;
    QString name;
};

class TagDialog : public ModalDialogFor<TagAnswer> {
    Q_OBJECT
public:
    // `tag` none: a new tag.
    explicit TagDialog(std::optional<Tag> tag, QWidget *parent = nullptr);
    QLineEdit *nameField() const { return m_name; }
    SwatchRow *swatches() const { return m_swatches; }
    const QString &color() const { return m_color; }
    // The name's message shown, or none.
    std::optional<QString> shownError() const;
    // Finishes with the colour and the trimmed name when the name is given.
    void save();

protected:
    // Enter that no field took (a colour swatch's) saves, as the button does.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_color;
    QLineEdit *m_name;
    QLabel *m_error;
    SwatchRow *m_swatches;
};

class TagListRow : public QWidget {
    Q_OBJECT
public:
    TagListRow(Tag tag, bool isOwner, QWidget *parent = nullptr);
    const Tag &tag() const { return m_tag; }
    QToolButton *editButton() const { return m_edit; }
    // None for users who are not owners.
    QToolButton *deleteButton() const { return m_delete; }

signals:
    void editRequested();
    void deleteRequested();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Tag m_tag;
    QToolButton *m_edit = nullptr;
    QToolButton *m_delete = nullptr;
};

class TagsScreen : public ScopePage {
    Q_OBJECT
public:
    explicit TagsScreen(WorkspaceScope &scope, QWidget *parent = nullptr);
    std::vector<TagListRow *> rows() const;

    QCoro::Task<> newTag();
    QCoro::Task<> edit(Tag tag);
    QCoro::Task<> remove(Tag tag);

protected:
    void rebuild() override;
};

} // namespace corvane
