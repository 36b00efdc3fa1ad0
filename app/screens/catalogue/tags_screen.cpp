/*
 * Builds the workspace's tag list page, its rows and the dialog that names and colours a tag.
 * TagsScreen::rebuild refills the card from the scope's cached tag list. Each TagListRow only
 * emits editRequested or deleteRequested, and the screen turns those into coroutines started with
 * spawn. newTag and edit show a TagDialog and await its TagAnswer, while remove awaits a
 * destructive confirmation. All three then send the scope call through showingRefusal, after
 * checking through QPointers that both the page and the scope outlived the dialog.
 */
#include "screens/catalogue/tags_screen.h"

#include "api/api_exception.h"
#include "screens/catalogue/project_form_dialog.h"
#include "screens/shell/home_pages.h"
#include "screens/showing_refusal.h"
#include "state/app_messages.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "utils/text_cut.h"
#include "widgets/button_look.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_buttons.h"
#include "widgets/elided_label.h"
#include "widgets/empty_state.h"
#include "widgets/focus_ring.h"
#include "widgets/hex_colour.h"
#include "widgets/icon_button.h"
#include "widgets/icons.h"
#include "widgets/list_divider.h"
#include "widgets/list_header.h"
#include "widgets/plain_label.h"
#include "widgets/project_label.h"
#include "widgets/swatch_row.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Colour of a new tag, written in uppercase like an existing tag's colour after the constructor's
// toUpper.
const QString defaultTagColour = QStringLiteral("#03A9F4");

} // namespace

// ---- Dialog -----------------------------------------------------------------------

TagDialog::TagDialog(std::optional<Tag> tag, QWidget *parent)
    : ModalDialogFor(parent), m_color(tag ? tag->color.toUpper() : defaultTagColour)
{
    setObjectName(QStringLiteral("tagDialog"));
    setPreferredWidth(380);
    const QString title = tag ? QStringLiteral("Edit tag") : QStringLiteral("New tag");
    setAccessibleName(title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(6);
    column->addWidget(plainLabel(title, appFont(18, QFont::DemiBold), colours::ink, this));
    column->addSpacing(8);
    column->addWidget(plainLabel(QStringLiteral("Name"), appFont(13, QFont::Medium), colours::secondaryText, this));
    // Prefilled with the tag's name when editing and empty for a new tag.
    m_name = new QLineEdit(tag ? tag->name : QString(), this);
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    column->addWidget(m_name);
    // Hidden until save finds the name missing; shownError reads this label's visibility, not its
    // text.
    m_error = plainLabel(QString(), appFont(12), colours::error, this);
    m_error->setObjectName(QStringLiteral("nameError"));
    m_error->hide();
    column->addWidget(m_error);
    column->addSpacing(8);
    column->addWidget(plainLabel(QStringLiteral("Colour"), appFont(13, QFont::Medium), colours::secondaryText, this));
    m_swatches = new SwatchRow(m_color, this);
    // m_color follows every swatch pick, so the answer save builds carries the last colour chosen,
    // or the starting colour when none was picked.
    connect(m_swatches, &SwatchRow::chosenChanged, this, [this](const QString &color) { m_color = color; });
    column->addWidget(m_swatches);
    column->addSpacing(10);
    DialogButtons buttons(this);
    buttons.add(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), ButtonLook::outlined, [this] { dismiss(); });
    buttons.add(QStringLiteral("Save"), QStringLiteral("saveButton"), ButtonLook::filled, [this] { save(); });
    column->addLayout(buttons.layout());
    // Return in the name field saves; keyPressEvent covers Return or Enter reaching the dialog
    // from other widgets, such as a swatch.
    connect(m_name, &QLineEdit::returnPressed, this, &TagDialog::save);
    setInitialFocus(m_name);
}

std::optional<QString> TagDialog::shownError() const
{
    // A hidden label means no message, even if it still holds text.
    if (m_error->isHidden())
        return std::nullopt;
    return m_error->text();
}

void TagDialog::save()
{
    // Trimming makes a name of only spaces count as missing, and keeps surrounding spaces out of
    // the answer's name.
    const QString name = m_name->text().trimmed();
    const bool missing = name.isEmpty();
    m_error->setText(missing ? QStringLiteral("Name is required") : QString());
    m_error->setVisible(missing);
    // The "invalid" property only restyles the field after unpolish and polish, because Qt style
    // sheets are not re-applied when a dynamic property changes.
    m_name->setProperty("invalid", missing);
    m_name->style()->unpolish(m_name);
    m_name->style()->polish(m_name);
    // With the name missing, the dialog stays open and shows the message. Otherwise it closes with
    // the current colour and the trimmed name.
    if (!missing)
        finish(TagAnswer{m_color, name});
}

void TagDialog::keyPressEvent(QKeyEvent *event)
{
    // Auto-repeat is ignored so that holding the key down saves once. Both the main Return key and
    // the keypad Enter key count.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        event->accept();
        save();
        return;
    }
    ModalDialogFor::keyPressEvent(event);
}

// ---- Row --------------------------------------------------------------------------

TagListRow::TagListRow(Tag tag, bool isOwner, QWidget *parent) : QWidget(parent), m_tag(std::move(tag))
{
    // The tag id makes each row's object name distinct, even when two tags share a name.
    setObjectName(QStringLiteral("tagRow_") + QString::number(m_tag.id));
    setAccessibleName(m_tag.name);
    setCursor(Qt::PointingHandCursor);
    // Keyboard activation of the row asks for the same edit as a click.
    makeKeyboardRow(this, [this] { emit editRequested(); });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(12);
    row->addWidget(new ProjectDot(colorFromHex(m_tag.color), 12, this), 0, Qt::AlignVCenter);
    auto *name = new ElidedLabel(m_tag.name, this);
    name->setObjectName(QStringLiteral("tagName"));
    name->setFont(appFont(14));
    name->setStyleSheet(themedSheet(QStringLiteral("color: @ink;")));
    row->addWidget(name, 1);
    const QColor secondary = colour(colours::secondaryText);
    m_edit = iconButton(makeIcon(Icon::edit, secondary), QStringLiteral("Rename or recolour"), this);
    m_edit->setObjectName(QStringLiteral("editTagButton"));
    connect(m_edit, &QToolButton::clicked, this, &TagListRow::editRequested);
    row->addWidget(m_edit);
    // Only owners get a delete button. For everyone else m_delete stays null, which deleteButton
    // reports.
    if (isOwner) {
        m_delete = iconButton(makeIcon(Icon::remove, secondary), QStringLiteral("Delete tag"), this);
        m_delete->setObjectName(QStringLiteral("deleteTagButton"));
        connect(m_delete, &QToolButton::clicked, this, &TagListRow::deleteRequested);
        row->addWidget(m_delete);
    }
}

void TagListRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The base handler runs first. An edit is asked for only when the left button is released
    // inside the row, so a press dragged off the row does nothing.
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit editRequested();
}

// ---- Page -------------------------------------------------------------------------

TagsScreen::TagsScreen(WorkspaceScope &scope, QWidget *parent) : ScopePage(scope, parent)
{
    setObjectName(QStringLiteral("tagsScreen"));
    addCard(QStringLiteral("tagsCard"));
    rebuild();
}

void TagsScreen::rebuild()
{
    // Without a live scope there is nothing to read, so the previous content is left as it is.
    if (scopeGone())
        return;
    QVBoxLayout *column = renewCardContent();
    QWidget *content = cardContent();
    const SharedList<Tag> tags = m_scope->tags();
    // A missing list counts as zero tags and shows the empty state.
    const std::size_t count = tags ? tags->size() : 0;
    column->addWidget(listHeader(
        countText(qsizetype(count), QStringLiteral("TAG"), QStringLiteral("TAGS")), QStringLiteral("New tag"),
        QStringLiteral("newTagButton"), [this] { spawn(newTag()); }, content));
    column->addWidget(listDivider(false, content));
    if (count == 0) {
        column->addWidget(new EmptyState(Icon::tag, QStringLiteral("No tags yet"),
                                         QStringLiteral("Tags describe kinds of work, like \"External call\". Add them "
                                                        "here or from the timer."),
                                         content));
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            // Dividers go only between rows, never above the first row.
            if (i > 0)
                column->addWidget(listDivider(true, content));
            // The tag is copied into the edit and remove lambdas, so those calls use the tag as it
            // was when the row was built.
            const Tag tag = (*tags)[i];
            auto *row = new TagListRow(tag, m_scope->isOwner(), content);
            connect(row, &TagListRow::editRequested, this, [this, tag] { spawn(edit(tag)); });
            connect(row, &TagListRow::deleteRequested, this, [this, tag] { spawn(remove(tag)); });
            column->addWidget(row);
        }
    }
}

std::vector<TagListRow *> TagsScreen::rows() const
{
    std::vector<TagListRow *> out;
    // With no card content, the result is an empty list.
    if (cardContent()) {
        for (TagListRow *row : cardContent()->findChildren<TagListRow *>())
            out.push_back(row);
    }
    return out;
}

QCoro::Task<> TagsScreen::newTag()
{
    // The dialog's await can outlive the page, so the later steps use self instead of this.
    QPointer<TagsScreen> self(this);
    auto asking = showModalFor<TagAnswer>(this, new TagDialog(std::nullopt));
    const std::optional<TagAnswer> answer = co_await asking;
    // A dismissed dialog gives no answer and nothing is created. A page or scope destroyed
    // meanwhile also stops the coroutine here.
    if (!answer || !self || !self->m_scope)
        co_return;
    auto call = showingRefusal(self, self->m_scope->createTag(answer->name, answer->color));
    co_await call;
}

QCoro::Task<> TagsScreen::edit(Tag tag)
{
    QPointer<TagsScreen> self(this);
    auto asking = showModalFor<TagAnswer>(this, new TagDialog(tag));
    const std::optional<TagAnswer> answer = co_await asking;
    if (!answer || !self || !self->m_scope)
        co_return;
    // Both the original tag and the new colour and name are passed, in that order.
    auto call = showingRefusal(self, self->m_scope->updateTag(tag, answer->color, answer->name));
    co_await call;
}

QCoro::Task<> TagsScreen::remove(Tag tag)
{
    QPointer<TagsScreen> self(this);
    // The tag name is quoted in the message, which says that only the tag is taken off entries and
    // the entries remain.
    auto asking = confirmDestructive(this, QStringLiteral("Delete tag?"),
                                     quotedName(tag.name) + QStringLiteral(" will be removed from every entry that has "
                                                                           "it. The entries stay."),
                                     QStringLiteral("Delete tag"));
    const bool confirmed = co_await asking;
    if (!confirmed || !self || !self->m_scope)
        co_return;
    auto call = showingRefusal(self, self->m_scope->deleteTag(tag));
    co_await call;
}

QWidget *createTagsScreen(const HomeContext &context, QWidget *parent)
{
    // Builds the page over the scope carried by the home context.
    return new TagsScreen(context.scope, parent);
}

} // namespace corvane
