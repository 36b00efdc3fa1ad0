#pragma once

// The sign-in page: e-mail and password with their required-field checks,
// the error banner and the busy "Sign in" button.

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class AuthProvider;
class Spinner;

class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(AuthProvider &auth, QWidget *parent = nullptr);

    bool busy() const { return m_busy; }
    const std::optional<QString> &errorText() const { return m_error; }

    // Checks the fields and signs in; a refusal's message goes to the banner.
    QCoro::Task<> submit();

protected:
    void paintEvent(QPaintEvent *event) override;
    // The first field left to fill takes the keys.
    void showEvent(QShowEvent *event) override;

private:
    bool validate();
    void setBusy(bool busy);
    void refreshBanner();

    // The app's auth provider; the app deletes its pages before it.
    AuthProvider &m_auth;
    bool m_busy = false;
    std::optional<QString> m_error;

    QLineEdit *m_email = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_emailError = nullptr;
    QLabel *m_passwordError = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QPushButton *m_submit = nullptr;
    Spinner *m_spinner = nullptr;
};

} // namespace corvane
