#pragma once

// The project form: name, client, billing terms and colour of a new or an
// edited project, saved through the workspace scope.

#include "models/billing_type.h"
#include "models/project.h"
#include "models/project_rate.h"
#include "widgets/modal_host.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class Spinner;
class WorkspaceScope;

// The number's text without decimals when whole ("8", "24"), else its
// shortest decimal text ("7.5").
QString plainNumber(double value);

// The value of a plain finite decimal ("12", "7.5", ".5", "-3"); none for
// anything else, exponents, "Infinity" and "NaN" included.
std::optional<double> parsePlainDecimal(const QString &text);

// The message of a number field for the text, or none when it is valid:
// "Required", "Enter a number", "Must be more than 0", "At most <max>".
std::optional<QString> numberFieldError(const QString &text, bool optional, std::optional<double> max);

// A labelled single-line field for a positive decimal with a suffix after
// the value; its message shows under it after validate().
class NumberField : public QWidget {
    Q_OBJECT
public:
    NumberField(QString label, QString suffix, bool optional, std::optional<double> max, QWidget *parent = nullptr);
    QLineEdit *edit() const { return m_edit; }
    QString text() const;
    void setText(const QString &text);
    // Shows the field's message (none clears it); true when valid.
    bool validate();
    std::optional<QString> shownError() const;

private:
    bool m_optional;
    std::optional<double> m_max;
    QLineEdit *m_edit;
    QLabel *m_suffix;
    QLabel *m_error;
};

// The four billing segments in one strip; the chosen one in accent.
class BillingTypePicker : public QWidget {
    Q_OBJECT
public:
    explicit BillingTypePicker(BillingType value, QWidget *parent = nullptr);
    BillingType value() const { return m_value; }
    void setValue(BillingType value);
    QPushButton *segment(BillingType type) const { return m_segments[std::size_t(type.value())]; }
    static QString segmentText(BillingType type);

signals:
    void changed(BillingType type);

private:
    void refresh();

    BillingType m_value;
    std::array<QPushButton *, 4> m_segments{};
};

class ProjectFormDialog : public ModalDialog {
    Q_OBJECT
public:
    // `project` none: a new project.
    ProjectFormDialog(WorkspaceScope &scope, std::optional<Project> project, QWidget *parent = nullptr);

    BillingType billingType() const { return m_billingType; }
    void setBillingType(BillingType type);
    const std::optional<QString> &color() const { return m_color; }
    bool saving() const { return m_saving; }
    const std::optional<QString> &error() const { return m_error; }

    // The rate of the chosen type from the fields' texts (valid ones).
    ProjectRate rateFromFields() const;

    // Validates the shown fields and saves; closes after success.
    QCoro::Task<> submit();

private:
    void refresh();
    bool validate();

    QPointer<WorkspaceScope> m_scope;
    std::optional<Project> m_project;
    BillingType m_billingType;
    std::optional<QString> m_color;
    bool m_saving = false;
    std::optional<QString> m_error;

    QLineEdit *m_name = nullptr;
    QLabel *m_nameError = nullptr;
    QLineEdit *m_client = nullptr;
    BillingTypePicker *m_picker = nullptr;
    NumberField *m_hourlyRate = nullptr;
    NumberField *m_dayRate = nullptr;
    NumberField *m_hoursPerDay = nullptr;
    NumberField *m_fee = nullptr;
    NumberField *m_estimate = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_save = nullptr;
    Spinner *m_spinner = nullptr;
};

// Shows the project form for the project (none: a new one) and completes when it closes.
QCoro::Task<> openProjectForm(QWidget *context, WorkspaceScope *scope, std::optional<Project> project);

} // namespace corvane
