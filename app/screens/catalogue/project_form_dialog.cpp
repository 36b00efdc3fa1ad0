/*
 * Builds the modal form that creates or edits a project: a name, an optional client, a billing
 * type chosen in a segmented strip, the number fields for that type, and a colour. The chosen
 * billing type decides which NumberField widgets are visible, and validation checks only the
 * visible ones, so hidden fields never block a save. submit() validates, copies every value out of
 * the widgets, and hands a save coroutine to runBusy. runBusy's busy callback sets m_saving and
 * calls refresh(), which swaps the Save label for a spinner. The shared number helpers format
 * numbers into the fields and parse them back under the same plain-decimal rule.
 */
#include "screens/catalogue/project_form_dialog.h"

#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "widgets/busy_action.h"
#include "widgets/button_look.h"
#include "widgets/dialog_buttons.h"
#include "widgets/fitting_scroll_area.h"
#include "widgets/focus_ring.h"
#include "widgets/plain_label.h"
#include "widgets/spinner.h"
#include "widgets/swatch_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

QLabel *caption(const QString &text, QWidget *parent)
{
    return plainLabel(text, appFont(13, QFont::Medium), colours::secondaryText, parent);
}

// The label starts hidden and empty, and showError reveals it only when there is a message. A
// layout skips hidden widgets, so a valid field takes no space for its error line.
QLabel *errorLine(QWidget *parent)
{
    QLabel *label = plainLabel(QString(), appFont(12), colours::error, parent);
    label->setWordWrap(true);
    label->hide();
    return label;
}

void showError(QLineEdit *edit, QLabel *label, const std::optional<QString> &message)
{
    // The dynamic "invalid" property only changes style-sheet selectors after the style is
    // unpolished and polished again, so both calls must follow every change of it.
    edit->setProperty("invalid", message.has_value());
    edit->style()->unpolish(edit);
    edit->style()->polish(edit);
    label->setText(message.value_or(QString()));
    label->setVisible(message.has_value());
}

// A missing value becomes an empty field, not "0". An unset optional estimate therefore stays
// blank and passes validation as optional.
QString plainOrEmpty(const std::optional<double> &value)
{
    return value ? plainNumber(*value) : QString();
}

} // namespace

namespace {

// A new project's colour, shown chosen and saved unless another is tapped:
// the first of the palette that no project of the workspace has yet (all
// taken: the first).
QString firstFreeColour(const std::vector<Project> &projects)
{
    // The comparison ignores case, so a stored colour counts as taking a palette entry whether it
    // is upper- or lower-case hex.
    for (const QString &candidate : swatchColours()) {
        const bool taken = std::any_of(projects.begin(), projects.end(), [&](const Project &p) {
            return p.color.compare(candidate, Qt::CaseInsensitive) == 0;
        });
        if (!taken)
            return candidate;
    }
    return swatchColours().front();
}

} // namespace

// ---- Numbers ----------------------------------------------------------------

QString plainNumber(double value)
{
    // Whole values go through long long so that large ones print without exponent notation:
    // 1000000.0 gives "1000000" instead of "1e+06". The 1e15 bound keeps the cast inside long long
    // range and below the point where doubles stop holding every integer. Non-finite values take
    // the branch below.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<long long>(value));
    // Shortest round-trip text: 7.5 gives "7.5" and 0.1 gives "0.1", not a long binary expansion.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

std::optional<double> parsePlainDecimal(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // A long enough run of digits overflows to infinity, which JSON cannot carry.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The checks run in order (empty, shape, positivity, maximum) and the first failure's message
// wins. With max 24: "0" gives "Must be more than 0", "25" gives "At most 24", and "abc" gives
// "Enter a number".
std::optional<QString> numberFieldError(const QString &text, bool optional, std::optional<double> max)
{
    // Trimming lets " 8 " pass, because the anchored pattern would reject the surrounding spaces.
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        if (optional)
            return std::nullopt;
        return QStringLiteral("Required");
    }
    const std::optional<double> value = parsePlainDecimal(t);
    if (!value)
        return QStringLiteral("Enter a number");
    // Written as a negated test so that zero and negatives both fail. "-3" passes the pattern but
    // stops here.
    if (!(*value > 0))
        return QStringLiteral("Must be more than 0");
    if (max && *value > *max)
        return QStringLiteral("At most ") + plainNumber(*max);
    return std::nullopt;
}

// A field is optional only through the flag, and a maximum applies only when max is set. Both are
// kept for every later validate().
NumberField::NumberField(QString label, QString suffix, bool optional, std::optional<double> max, QWidget *parent)
    : QWidget(parent), m_optional(optional), m_max(max)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const QString shown = optional ? label + QStringLiteral(" (optional)") : label;
    column->addWidget(caption(shown, this));
    m_edit = new QLineEdit(this);
    // The accessible name includes the "(optional)" suffix, matching the visible caption.
    m_edit->setAccessibleName(shown);
    m_edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The suffix lives inside the line edit, in a layout set on the edit itself. The stretch
    // pushes the suffix to the right edge, 10 px in.
    auto *inner = new QHBoxLayout(m_edit);
    inner->setContentsMargins(0, 0, 10, 0);
    inner->addStretch(1);
    m_suffix = plainLabel(suffix, appFont(13), colours::secondaryText, m_edit);
    m_suffix->setObjectName(QStringLiteral("suffix"));
    inner->addWidget(m_suffix);
    // The right text margin reserves the suffix's width plus 6 px, so typed text stops before the
    // suffix instead of running under it.
    m_edit->setTextMargins(0, 0, m_suffix->sizeHint().width() + 6, 0);
    column->addWidget(m_edit);
    m_error = errorLine(this);
    column->addWidget(m_error);
}

QString NumberField::text() const
{
    return m_edit->text();
}

void NumberField::setText(const QString &text)
{
    m_edit->setText(text);
}

// Checks the current text on every call. A valid result passes none to showError, which clears the
// red state and hides the message left by an earlier failure.
bool NumberField::validate()
{
    const std::optional<QString> message = numberFieldError(m_edit->text(), m_optional, m_max);
    showError(m_edit, m_error, message);
    return !message;
}

// Reports what the user currently sees. The message stays as the last validate() left it, even
// after the text has been edited since.
std::optional<QString> NumberField::shownError() const
{
    if (m_error->isHidden())
        return std::nullopt;
    return m_error->text();
}

// ---- Billing picker ---------------------------------------------------------

QString BillingTypePicker::segmentText(BillingType type)
{
    switch (type) {
    case BillingType::hourly:
        return QStringLiteral("Per hour");
    case BillingType::daily:
        return QStringLiteral("Per day");
    case BillingType::fixed:
        return QStringLiteral("Fixed price");
    case BillingType::nonBillable:
        return QStringLiteral("Non-billable");
    }
    // Reached only for a value outside the four cases; it yields an empty label.
    return {};
}

BillingTypePicker::BillingTypePicker(BillingType value, QWidget *parent) : QWidget(parent), m_value(value)
{
    setObjectName(QStringLiteral("billingTypePicker"));
    setFixedHeight(40);
    // A plain QWidget paints its style-sheet background and border only with this attribute. The
    // object-name selector keeps the border on the strip and off its child buttons.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        themedSheet(QStringLiteral("QWidget#billingTypePicker { border: 1px solid @border; border-radius: 6px;"
                                   " background: @surface; }")));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    for (BillingType type : BillingType::values()) {
        // Every segment except hourly gets a 1 px divider before it; hourly is the segment
        // refresh() gives rounded left corners.
        if (type != BillingType::hourly) {
            auto *divider = new QFrame(this);
            divider->setFixedWidth(1);
            divider->setStyleSheet(themedSheet(QStringLiteral("background: @border;")));
            row->addWidget(divider);
        }
        auto *segment = new QPushButton(segmentText(type), this);
        segment->setObjectName(QStringLiteral("billing_") + QLatin1String(type.apiValue()));
        segment->setCheckable(true);
        segment->setCursor(Qt::PointingHandCursor);
        makeKeyboardButton(segment);
        // The Ignored horizontal policy and zero minimum width let the four segments share the
        // strip equally through stretch 1. Long labels are clipped instead of widening the dialog.
        segment->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        segment->setMinimumWidth(0);
        // A checkable button flips its own checked state when clicked, so refresh() first puts
        // every segment back to m_value. The picker only moves once its owner calls setValue, as
        // the form does through setBillingType; with no listener, the selection stays where it
        // was.
        connect(segment, &QPushButton::clicked, this, [this, type] {
            refresh();
            emit changed(type);
        });
        // Segments are indexed by type.value(), so each value must fall within the array's four
        // slots.
        m_segments[std::size_t(type.value())] = segment;
        row->addWidget(segment, 1);
    }
    refresh();
}

void BillingTypePicker::setValue(BillingType value)
{
    m_value = value;
    refresh();
}

// Rebuilds each segment's style sheet. Only the outer segments get 5 px corner radii, which sit
// inside the strip's 6 px radius after its 1 px margin.
void BillingTypePicker::refresh()
{
    for (BillingType type : BillingType::values()) {
        QPushButton *segment = m_segments[std::size_t(type.value())];
        const bool on = type == m_value;
        segment->setChecked(on);
        // The chosen segment is also announced as "selected", because its colour alone does not
        // reach assistive tools.
        segment->setAccessibleDescription(on ? QStringLiteral("selected") : QString());
        const int radiusLeft = type == BillingType::hourly ? 5 : 0;
        const int radiusRight = type == BillingType::nonBillable ? 5 : 0;
        segment->setStyleSheet(
            QStringLiteral("QPushButton { border: none; padding: 0px 2px; font-weight: 600; font-size: 12px;"
                           " border-top-left-radius: %1px; border-bottom-left-radius: %1px;"
                           " border-top-right-radius: %2px; border-bottom-right-radius: %2px;"
                           " background: %3; color: %4; }")
                .arg(radiusLeft)
                .arg(radiusRight)
                .arg(css(on ? colours::lightAccent : colours::surface),
                     css(on ? colours::accent : colours::secondaryText)) +
            focusRingRule(QStringLiteral("QPushButton")));
    }
}

// ---- The form ---------------------------------------------------------------

ProjectFormDialog::ProjectFormDialog(WorkspaceScope &scope, std::optional<Project> project, QWidget *parent)
    : ModalDialog(parent), m_scope(&scope), m_project(std::move(project))
{
    // Its records belong to the workspace: the dialog does not outlive its scope.
    connect(&scope, &QObject::destroyed, this, &ModalDialog::dismiss);
    setObjectName(QStringLiteral("projectFormDialog"));
    setPreferredWidth(380);
    // The workspace currency goes into the rate suffixes, for example "<currency> / hr" and
    // "<currency> / day".
    const QString currency = scope.workspace().currency;
    const bool editing = m_project.has_value();
    const QString title = editing ? QStringLiteral("Edit project") : QStringLiteral("New project");
    setAccessibleName(title);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new FittingScrollArea(this);
    scroll->setWidgetResizable(true);
    // The form scrolls only vertically; its width follows the dialog's preferred 380 px.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *body = new QWidget(scroll);
    scroll->setContent(body);
    auto *form = new QVBoxLayout(body);
    form->setContentsMargins(24, 22, 24, 18);
    form->setSpacing(6);

    form->addWidget(plainLabel(title, appFont(18, QFont::DemiBold), colours::ink, body));
    form->addSpacing(8);

    form->addWidget(caption(QStringLiteral("Project name"), body));
    m_name = new QLineEdit(body);
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setAccessibleName(QStringLiteral("Project name"));
    form->addWidget(m_name);
    m_nameError = errorLine(body);
    m_nameError->setObjectName(QStringLiteral("nameError"));
    form->addWidget(m_nameError);
    form->addSpacing(4);

    form->addWidget(caption(QStringLiteral("Client (optional)"), body));
    m_client = new QLineEdit(body);
    m_client->setObjectName(QStringLiteral("clientField"));
    m_client->setAccessibleName(QStringLiteral("Client (optional)"));
    form->addWidget(m_client);
    form->addSpacing(8);

    form->addWidget(caption(QStringLiteral("Billing"), body));
    // An edited project starts from the type that ProjectRate::of derives from it; a new project
    // starts as hourly.
    m_billingType = editing ? ProjectRate::of(*m_project).type : BillingType(BillingType::hourly);
    m_picker = new BillingTypePicker(m_billingType, body);
    connect(m_picker, &BillingTypePicker::changed, this, &ProjectFormDialog::setBillingType);
    form->addWidget(m_picker);
    form->addSpacing(4);

    auto *rates = new QHBoxLayout;
    rates->setSpacing(12);
    m_hourlyRate =
        new NumberField(QStringLiteral("Hourly rate"), currency + QStringLiteral(" / hr"), false, std::nullopt, body);
    m_hourlyRate->setObjectName(QStringLiteral("hourlyRateField"));
    m_dayRate =
        new NumberField(QStringLiteral("Day rate"), currency + QStringLiteral(" / day"), false, std::nullopt, body);
    m_dayRate->setObjectName(QStringLiteral("dayRateField"));
    // Hours per day is the only field with a maximum (24), and the estimate is the only optional
    // field.
    m_hoursPerDay = new NumberField(QStringLiteral("Hours per day"), QStringLiteral("h"), false, 24.0, body);
    m_hoursPerDay->setObjectName(QStringLiteral("hoursPerDayField"));
    m_fee = new NumberField(QStringLiteral("Fee"), currency, false, std::nullopt, body);
    m_fee->setObjectName(QStringLiteral("feeField"));
    m_estimate = new NumberField(QStringLiteral("Estimated hours"), QStringLiteral("h"), true, std::nullopt, body);
    m_estimate->setObjectName(QStringLiteral("estimateField"));
    // All five fields share one row. refresh() hides every field except those of the chosen type,
    // so at most two show at once: day rate with hours per day, or fee with estimate.
    for (NumberField *field : {m_hourlyRate, m_dayRate, m_hoursPerDay, m_fee, m_estimate})
        rates->addWidget(field, 1, Qt::AlignTop);
    form->addLayout(rates);
    form->addSpacing(8);

    form->addWidget(caption(QStringLiteral("Colour"), body));
    // An edited project keeps its stored colour upper-cased. A new one gets firstFreeColour, which
    // needs the scope's project list to be present because the list is dereferenced directly.
    m_color = editing ? m_project->color.toUpper() : firstFreeColour(*scope.projects());
    auto *swatches = new SwatchRow(m_color, body);
    // m_color follows the swatch row only through this signal. submit() reads the value chosen
    // last.
    connect(swatches, &SwatchRow::chosenChanged, this, [this](const QString &color) { m_color = color; });
    form->addWidget(swatches);

    m_errorLabel = errorLine(body);
    m_errorLabel->setObjectName(QStringLiteral("formError"));
    form->addWidget(m_errorLabel);

    form->addSpacing(10);
    DialogButtons buttons(body);
    buttons.add(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), ButtonLook::outlined, [this] { dismiss(); });
    m_save = buttons.add(QStringLiteral("Save"), QStringLiteral("saveButton"), ButtonLook::filled,
                         [this] { spawn(submit()); });
    m_spinner = addButtonSpinner(m_save);
    form->addLayout(buttons.layout());

    // Initial values.
    if (editing) {
        const Project &p = *m_project;
        m_name->setText(p.name);
        m_client->setText(p.client.value_or(QString()));
        // An hourly project shows its current hourlyRate. Any other type shows hourlyRateSetting,
        // which leaves the field blank when it is none.
        m_hourlyRate->setText(plainOrEmpty(p.billingType == BillingType::hourly ? std::optional<double>(p.hourlyRate)
                                                                                : p.hourlyRateSetting));
        m_dayRate->setText(plainOrEmpty(p.dayRate));
        // Hours per day is always filled because it is a plain double, unlike the optional values
        // around it.
        m_hoursPerDay->setText(plainNumber(p.hoursPerDay));
        m_fee->setText(plainOrEmpty(p.fixedFee));
        m_estimate->setText(plainOrEmpty(p.estimatedHours));
    } else {
        // A new project offers 7.5 hours per day, shown as "7.5" by plainNumber.
        m_hoursPerDay->setText(plainNumber(7.5));
        setInitialFocus(m_name);
    }
    // Applies the visibility for the starting type, so only that type's fields appear on first
    // show.
    refresh();
}

// The picker's changed signal and outside callers both land here. setValue moves the strip so it
// matches even when the call did not come from it.
void ProjectFormDialog::setBillingType(BillingType type)
{
    m_billingType = type;
    m_picker->setValue(type);
    refresh();
}

void ProjectFormDialog::refresh()
{
    // A non-billable project hides all five number fields.
    m_hourlyRate->setVisible(m_billingType == BillingType::hourly);
    m_dayRate->setVisible(m_billingType == BillingType::daily);
    m_hoursPerDay->setVisible(m_billingType == BillingType::daily);
    m_fee->setVisible(m_billingType == BillingType::fixed);
    m_estimate->setVisible(m_billingType == BillingType::fixed);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    // While saving, Save is disabled and its text emptied so the spinner can take its place.
    m_save->setEnabled(!m_saving);
    m_save->setText(m_saving ? QString() : QStringLiteral("Save"));
    m_spinner->setVisible(m_saving);
}

// The name is checked after trimming, so a name of only spaces counts as missing.
bool ProjectFormDialog::validate()
{
    bool valid = true;
    const std::optional<QString> nameMessage =
        m_name->text().trimmed().isEmpty() ? std::optional<QString>(QStringLiteral("Name is required")) : std::nullopt;
    showError(m_name, m_nameError, nameMessage);
    valid = !nameMessage;
    for (NumberField *field : {m_hourlyRate, m_dayRate, m_hoursPerDay, m_fee, m_estimate}) {
        // The field's validate() is called before the && so every visible field shows its message,
        // even after an earlier field has failed. Hidden fields are skipped and keep whatever
        // message they last showed.
        if (!field->isHidden())
            valid = field->validate() && valid;
    }
    return valid;
}

ProjectRate ProjectFormDialog::rateFromFields() const
{
    // Unparsable text becomes 0. The result is meant to be read only after validate() has passed.
    const auto value = [](const NumberField *field) { return parsePlainDecimal(field->text().trimmed()).value_or(0); };
    ProjectRate rate;
    rate.type = m_billingType;
    switch (m_billingType) {
    case BillingType::hourly:
        rate.amount = value(m_hourlyRate);
        break;
    case BillingType::daily:
        rate.amount = value(m_dayRate);
        rate.hoursPerDay = value(m_hoursPerDay);
        break;
    case BillingType::fixed:
        rate.amount = value(m_fee);
        // A blank estimate leaves estimatedHours unset rather than 0.
        if (!m_estimate->text().trimmed().isEmpty())
            rate.estimatedHours = value(m_estimate);
        break;
    case BillingType::nonBillable:
        // Only the chosen type's fields are read, so text left in hidden fields never reaches the
        // rate.
        rate.amount = 0;
        break;
    }
    return rate;
}

namespace {

// Creates the project, or updates the one with `id`. Started by runBusy at
// once, while the form still holds `scope`.
QCoro::Task<> saveProjectFields(QPointer<WorkspaceScope> scope, std::optional<std::int64_t> id,
                                std::optional<QString> client, std::optional<QString> color, QString name,
                                ProjectRate rate)
{
    // An id means update; no id means create.
    if (id) {
        auto saving = scope->updateProject(*id, client, color, name, rate);
        co_await saving;
    } else {
        auto saving = scope->createProject(client, color, name, rate);
        co_await saving;
    }
}

} // namespace

QCoro::Task<> ProjectFormDialog::submit()
{
    // Nothing is saved while a save is running, when any visible field fails, or once the scope is
    // gone.
    if (m_saving || !validate() || !m_scope)
        co_return;
    // Clears the previous failure. The label changes at the next refresh().
    m_error.reset();

    // The dialog can be destroyed during the await, for example when the scope's destruction
    // dismisses it. self is checked before dismiss().
    QPointer<ProjectFormDialog> self(this);
    QPointer<WorkspaceScope> scope = m_scope;
    // Everything the save needs is copied out of the widgets before the await, so the action never
    // touches the form.
    const QString name = m_name->text().trimmed();
    const QString clientText = m_client->text().trimmed();
    const std::optional<QString> client = clientText.isEmpty() ? std::nullopt : std::optional<QString>(clientText);
    const ProjectRate rate = rateFromFields();
    const std::optional<QString> color = m_color;
    const std::optional<std::int64_t> id = m_project ? std::optional<std::int64_t>(m_project->id) : std::nullopt;
    // The first callback gets the busy flag; the second gets a failure message. That message is
    // only stored in m_error and reaches the label through refresh().
    BusyView shown{[this](bool busy) {
                       m_saving = busy;
                       refresh();
                   },
                   [this](const QString &message) { m_error = message; }};
    std::function<QCoro::Task<>()> action = [scope, id, client, color, name, rate] {
        return saveProjectFields(scope, id, client, color, name, rate);
    };
    auto saving = runBusy(this, std::move(shown), std::move(action));
    // The dialog closes only after a successful save and only if it still exists. On failure it
    // stays open with its fields intact.
    const bool saved = co_await saving;
    if (saved && self)
        dismiss();
}

QCoro::Task<> openProjectForm(QWidget *context, WorkspaceScope *scope, std::optional<Project> project)
{
    // Without a scope no dialog is created and the task finishes at once.
    if (!scope)
        co_return;
    auto showing = showModal(context, new ProjectFormDialog(*scope, std::move(project)));
    co_await showing;
}

} // namespace corvane
