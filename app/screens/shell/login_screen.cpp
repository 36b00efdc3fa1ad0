/*
 * Builds and runs the sign-in page. The constructor lays out a centred, scrollable column holding
 * the logo and a card. The card has the two fields, their hidden error labels, an error banner and
 * the submit button with a spinner inside it. submit() first calls validate() to show per-field
 * errors, then runBusy drives setBusy around auth->login and passes any message to m_error.
 * refreshBanner() picks what the banner shows, preferring this screen's error over the provider's
 * session-ended message. It runs on construction, on each submit and whenever the auth provider
 * signals a change.
 */
#include "screens/shell/login_screen.h"

#include "state/auth_provider.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "widgets/brand_logo.h"
#include "widgets/busy_action.h"
#include "widgets/focus_ring.h"
#include "widgets/icons.h"
#include "widgets/spinner.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Namespace-scope constants, so colour() runs once during static initialisation rather than on
// each paint.
const QColor loginInk = colour(colours::ink);
const QColor loginPageColour = colour(colours::page);
const QColor hint = colour(colours::hint);

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(themedSheet(QStringLiteral("color: @secondaryText; font-size: 13px; font-weight: 500;")));
    return label;
}

// Starts hidden and empty; validate() always sets its text and visibility together.
QLabel *fieldError(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setStyleSheet(themedSheet(QStringLiteral("color: @error; font-size: 12px;")));
    label->hide();
    return label;
}

} // namespace

LoginScreen::LoginScreen(AuthProvider &auth, QWidget *parent) : QWidget(parent), m_auth(auth)
{
    setObjectName(QStringLiteral("loginScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto *canvas = new QWidget;
    canvas->setAutoFillBackground(false);
    // A stretch of 1 on each side of a weight-100 column centres it, and the column's 380-pixel
    // maximum sends the spare width to the stretches.
    auto *centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(20, 24, 20, 24);
    auto *column = new QWidget(canvas);
    column->setMaximumWidth(380);
    centring->addStretch(1);
    centring->addWidget(column, 100);
    centring->addStretch(1);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);
    // A top stretch of 1 and a bottom stretch of 2, added after the card, place the logo and card
    // a little above centre when the page is taller than they are.
    stack->addStretch(1);

    auto *logo = new BrandLogo(76, column);
    logo->setObjectName(QStringLiteral("brandLogo"));
    stack->addWidget(logo, 0, Qt::AlignHCenter);

    auto *card = new QFrame(column);
    card->setObjectName(QStringLiteral("signInCard"));
    card->setStyleSheet(
        themedSheet(QStringLiteral("QFrame#signInCard { background: @surface; border: 1px solid @border;"
                                   " border-radius: 12px; }")));
    auto *form = new QVBoxLayout(card);
    form->setContentsMargins(24, 24, 24, 24);
    form->setSpacing(6);
    auto *title = new QLabel(QStringLiteral("Sign in"), card);
    title->setObjectName(QStringLiteral("signInTitle"));
    title->setStyleSheet(themedSheet(QStringLiteral("font-size: 20pt; font-weight: 600; color: @ink;")));
    auto *subtitle = new QLabel(QStringLiteral("Track time across your workspaces."), card);
    subtitle->setStyleSheet(themedSheet(QStringLiteral("color: @secondaryText;")));
    subtitle->setWordWrap(true);
    form->addWidget(title);
    form->addWidget(subtitle);
    form->addSpacing(14);

    form->addWidget(fieldLabel(QStringLiteral("Email"), card));
    m_email = new QLineEdit(card);
    m_email->setObjectName(QStringLiteral("emailField"));
    m_email->setAccessibleName(QStringLiteral("Email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_email->addAction(makeIcon(Icon::mail, hint), QLineEdit::LeadingPosition);
    m_email->setMinimumHeight(40);
    form->addWidget(m_email);
    m_emailError = fieldError(card, "emailError");
    form->addWidget(m_emailError);
    form->addSpacing(8);

    form->addWidget(fieldLabel(QStringLiteral("Password"), card));
    m_password = new QLineEdit(card);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setAccessibleName(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->addAction(makeIcon(Icon::lock, hint), QLineEdit::LeadingPosition);
    m_password->setMinimumHeight(40);
    form->addWidget(m_password);
    m_passwordError = fieldError(card, "passwordError");
    form->addWidget(m_passwordError);
    form->addSpacing(10);

    m_banner = new QFrame(card);
    m_banner->setObjectName(QStringLiteral("errorBanner"));
    // A fixed translucent red, not a themed colour; the frame stays visible until the
    // constructor's refreshBanner() call hides it when there is no message.
    m_banner->setStyleSheet(QStringLiteral("QFrame#errorBanner { background: rgba(185, 28, 28, 20);"
                                           " border-radius: 8px; }"));
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(12, 10, 12, 10);
    bannerRow->setSpacing(10);
    auto *bannerIcon = new QLabel(m_banner);
    bannerIcon->setPixmap(makeIcon(Icon::error, colour(colours::error)).pixmap(QSize(20, 20), devicePixelRatioF()));
    bannerRow->addWidget(bannerIcon, 0, Qt::AlignTop);
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setObjectName(QStringLiteral("errorBannerText"));
    // Plain text, so markup inside a message is shown literally.
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setWordWrap(true);
    m_bannerText->setStyleSheet(themedSheet(QStringLiteral("color: @error;")));
    bannerRow->addWidget(m_bannerText, 1);
    form->addWidget(m_banner);
    form->addSpacing(6);

    m_submit = new QPushButton(QStringLiteral("Sign in"), card);
    m_submit->setObjectName(QStringLiteral("signInButton"));
    m_submit->setFixedHeight(44);
    m_submit->setCursor(Qt::PointingHandCursor);
    m_submit->setStyleSheet(
        themedSheet(QStringLiteral("QPushButton { background: @accent; color: @onFill; border: none;"
                                   " border-radius: 8px; font-weight: 600; font-size: 15px; }"
                                   "QPushButton:disabled { background: #E8A07E; }")) +
        focusRingRule(QStringLiteral("QPushButton"), true));
    makeKeyboardButton(m_submit);
    // The spinner is laid out inside the button itself and centred, filling the place of the label
    // that setBusy clears.
    auto *buttonRow = new QHBoxLayout(m_submit);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    m_spinner = new Spinner(18, m_submit);
    m_spinner->setObjectName(QStringLiteral("signInSpinner"));
    m_spinner->setColour(Qt::white);
    m_spinner->hide();
    buttonRow->addWidget(m_spinner, 0, Qt::AlignCenter);
    form->addWidget(m_submit);
    stack->addWidget(card);
    stack->addStretch(2);
    scroll->setWidget(canvas);

    // Return in the email field moves focus to the password; Return in the password field submits,
    // as a click does.
    connect(m_email, &QLineEdit::returnPressed, m_password, qOverload<>(&QWidget::setFocus));
    connect(m_password, &QLineEdit::returnPressed, this, [this] { spawn(submit()); });
    connect(m_submit, &QPushButton::clicked, this, [this] { spawn(submit()); });
    // The banner follows the provider, so a session that ends while this page is up shows its
    // message here.
    connect(&m_auth, &AuthProvider::changed, this, &LoginScreen::refreshBanner);
    setTabOrder(m_email, m_password);
    setTabOrder(m_password, m_submit);
    // Shows any session-ended message that existed before this screen was made.
    refreshBanner();
}

// Fills the page colour, then paints ink over the top half so the card sits on a two-tone
// background; for example, at a height of 801 the ink band is 400 pixels tall.
void LoginScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), loginPageColour);
    p.fillRect(QRect(0, 0, width(), height() / 2), loginInk);
}

void LoginScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window; focus
    // is placed only when the app itself shows the page.
    if (event->spontaneous())
        return;
    // Focus already inside the page is left where it is.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        return;
    (m_email->text().isEmpty() ? m_email : m_password)->setFocus(Qt::OtherFocusReason);
}

bool LoginScreen::validate()
{
    // Only emptiness is checked here; the email is trimmed later, in submit().
    const bool emailOk = !m_email->text().isEmpty();
    const bool passwordOk = !m_password->text().isEmpty();
    m_emailError->setText(emailOk ? QString() : QStringLiteral("Email is required"));
    m_emailError->setVisible(!emailOk);
    m_passwordError->setText(passwordOk ? QString() : QStringLiteral("Password is required"));
    m_passwordError->setVisible(!passwordOk);
    return emailOk && passwordOk;
}

void LoginScreen::setBusy(bool busy)
{
    // m_busy is what submit() checks to refuse a second sign-in while one runs. The button is also
    // disabled and its text cleared, so the spinner shows alone.
    m_busy = busy;
    m_submit->setEnabled(!busy);
    m_submit->setText(busy ? QString() : QStringLiteral("Sign in"));
    m_spinner->setVisible(busy);
}

void LoginScreen::refreshBanner()
{
    // The screen's own error takes precedence; the provider's session-ended message shows only
    // when there is none, and with neither the banner hides.
    std::optional<QString> text = m_error;
    if (!text)
        text = m_auth.sessionEndedMessage();
    m_bannerText->setText(text.value_or(QString()));
    m_banner->setVisible(text.has_value());
}

QCoro::Task<> LoginScreen::submit()
{
    // Returns before touching the banner, so a failed validation leaves any earlier error on show.
    if (m_busy || !validate())
        co_return;
    // Clears the last failure before the new attempt, so while busy the banner shows at most the
    // session-ended message.
    m_error.reset();
    refreshBanner();
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    // The action captures a raw pointer and copies of the field values, so edits typed while busy
    // do not change what is sent.
    AuthProvider *auth = &m_auth;
    // The first callback switches the busy look on and off; the second stores the message to show
    // and refreshes the banner.
    BusyView shown{[this](bool busy) { setBusy(busy); },
                   [this](const QString &message) {
                       m_error = message;
                       refreshBanner();
                   }};
    std::function<QCoro::Task<>()> action = [auth, email, password] { return auth->login(email, password); };
    // runBusy gets this screen as its context, and the task is awaited so submit() completes only
    // when the sign-in attempt has.
    auto signingIn = runBusy(this, std::move(shown), std::move(action));
    co_await signingIn;
}

} // namespace corvane
