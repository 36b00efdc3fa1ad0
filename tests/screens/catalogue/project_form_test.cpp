/*
 * Tests the project form dialog and the number-field rules it checks input against. Each test
 * calls openScope first, because openForm passes the loaded scope into the form. openForm shows a
 * navigator window if the test has none yet. It then starts the form coroutine and waits for the
 * dialog named projectFormDialog. Tests type into fields and press save, then check either the
 * errors shown under fields or the request bodies the dev service recorded, which they look up by
 * method and path pattern.
 */
#include "projects_fixture.h"
#include "screens/catalogue/project_form_dialog.h"
#include "utils/async.h"
#include "widgets/swatch_row.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class ProjectFormTest : public ListScreensTest {
protected:
    // Opens the form over a blank page of a shown window.
    ProjectFormDialog *openForm(std::optional<Project> project = std::nullopt)
    {
        // showPage stores the navigator, so only the first openForm in a test builds the blank
        // page window and later calls reuse it.
        if (!navigator)
            showPage(new QWidget);
        // The coroutine is started and not awaited here, so the dialog appears later and has to be
        // waited for by name.
        spawn(openProjectForm(navigator, scope.get(), std::move(project)));
        // The result is null if no dialog of that name appeared in time, which is why callers
        // ASSERT_TRUE it before use.
        return static_cast<ProjectFormDialog *>(waitForDialog(QStringLiteral("projectFormDialog")));
    }

    // A NumberField wraps a QLineEdit, and this returns the edit so tests can type raw text into
    // it.
    static QLineEdit *fieldOf(ProjectFormDialog *form, const char *name)
    {
        return find<NumberField>(form, QString::fromLatin1(name))->edit();
    }

    static void press(ProjectFormDialog *form, const char *name)
    {
        find<QPushButton>(form, QString::fromLatin1(name))->click();
    }

    // Counts only create requests. Tests compare the count before and after a save, or check that
    // it is zero after refused saves.
    std::size_t created() const { return requestsOf("POST /workspaces/{w}/projects").size(); }
};

// numberFieldError returns nullopt for accepted text and a message otherwise. The table shows that
// the max is inclusive: "24" passes with max 24, while "24.5" gives "At most 24". Surrounding
// spaces are ignored, since " 7.5 " passes. Any value at or below zero gives "Must be more than
// 0", even when a max is set. Empty or blank text gives "Required" unless the field is optional.
TEST(NumberFieldRules, OnlyFinitePlainDecimalsPass)
{
    // An empty optional means the case has no upper bound.
    const std::optional<double> noMax;
    struct Case {
        const char *text;
        bool optional;
        std::optional<double> max;
        // nullopt means the text is accepted.
        std::optional<QString> message;
    } cases[] = {
        {"24", false, 24.0, std::nullopt},
        {"24.5", false, 24.0, QStringLiteral("At most 24")},
        {" 7.5 ", false, 24.0, std::nullopt},
        {".5", false, noMax, std::nullopt},
        {"0", false, 24.0, QStringLiteral("Must be more than 0")},
        {"-3", false, noMax, QStringLiteral("Must be more than 0")},
        {"abc", false, noMax, QStringLiteral("Enter a number")},
        {"12abc", false, noMax, QStringLiteral("Enter a number")},
        // Values JSON cannot carry, and exponent forms, are not plain decimals.
        {"Infinity", false, noMax, QStringLiteral("Enter a number")},
        {"inf", false, noMax, QStringLiteral("Enter a number")},
        {"NaN", false, noMax, QStringLiteral("Enter a number")},
        {"1e999", false, noMax, QStringLiteral("Enter a number")},
        {"1e3", false, noMax, QStringLiteral("Enter a number")},
        {"0x10", false, noMax, QStringLiteral("Enter a number")},
        {"", false, noMax, QStringLiteral("Required")},
        {"   ", false, noMax, QStringLiteral("Required")},
        {"", true, noMax, std::nullopt},
    };
    // Streaming the text names the failing case in the output.
    for (const Case &c : cases)
        EXPECT_EQ(numberFieldError(QString::fromLatin1(c.text), c.optional, c.max), c.message) << c.text;
    // Digits enough to overflow a double are not a number either.
    EXPECT_EQ(numberFieldError(QString(400, QLatin1Char('9')), false, noMax), QStringLiteral("Enter a number"));
    // Whole values print with no decimal part: 8 gives "8", not "8.0".
    EXPECT_EQ(plainNumber(8), QStringLiteral("8"));
    EXPECT_EQ(plainNumber(7.5), QStringLiteral("7.5"));
    EXPECT_EQ(plainNumber(66.67), QStringLiteral("66.67"));
}

// Each bad hours-per-day value is tried in turn on one open form, and none of them may close the
// form or send a request.
TEST_F(ProjectFormTest, InvalidHoursPerDayShowUnderTheFieldAndSendNothing)
{
    openScope();
    ProjectFormDialog *form = openForm();
    ASSERT_TRUE(form);
    find<QLineEdit>(form, QStringLiteral("nameField"))->setText(QStringLiteral("Retainer"));
    // A name and a valid day rate are filled in first, so the hours field is the only thing wrong.
    form->setBillingType(BillingType::daily);
    fieldOf(form, "dayRateField")->setText(QStringLiteral("500"));
    auto *hours = find<NumberField>(form, QStringLiteral("hoursPerDayField"));
    const std::pair<const char *, const char *> cases[] = {
        {"24.5", "At most 24"},         {"0", "Must be more than 0"}, {"abc", "Enter a number"},
        {"Infinity", "Enter a number"}, {"NaN", "Enter a number"},    {"1e999", "Enter a number"},
    };
    // The same form is reused, so each press has to replace the error shown by the previous case.
    for (const auto &[text, message] : cases) {
        hours->setText(QString::fromLatin1(text));
        press(form, "saveButton");
        EXPECT_EQ(hours->shownError(), QString::fromLatin1(message)) << text;
        EXPECT_TRUE(form->isShown());
        EXPECT_FALSE(form->saving());
    }
    // Zero after all six attempts shows that validation stopped every save before any request was
    // made.
    EXPECT_EQ(created(), 0u);
}

TEST_F(ProjectFormTest, ADayRateIsSentWithItsHourlyEquivalent)
{
    openScope();
    ProjectFormDialog *form = openForm();
    ASSERT_TRUE(form);
    // An empty form names what is missing.
    press(form, "saveButton");
    EXPECT_EQ(textOf(form, QStringLiteral("nameError")), QStringLiteral("Name is required"));
    EXPECT_EQ(find<NumberField>(form, QStringLiteral("hourlyRateField"))->shownError(), QStringLiteral("Required"));

    // The spaces around the name are trimmed, so the body carries "Retainer".
    find<QLineEdit>(form, QStringLiteral("nameField"))->setText(QStringLiteral("  Retainer "));
    fieldOf(form, "hourlyRateField")->setText(QStringLiteral("abc")); // not shown once the type changes
    // Picking the daily type fills hours per day with 7.5 and hides the hourly field, so its "abc"
    // no longer blocks the save.
    find<QPushButton>(form, QStringLiteral("billing_daily"))->click();
    EXPECT_EQ(form->billingType(), BillingType::daily);
    EXPECT_EQ(fieldOf(form, "hoursPerDayField")->text(), QStringLiteral("7.5"));
    fieldOf(form, "dayRateField")->setText(QStringLiteral("500"));
    // The palette order runs #03A9F4, #3F51B5, #9C27B0, #E91E63, #F44336, #FF9800, #FFC107,
    // #4CAF50, #009688, #795548, so swatch 7 is #4CAF50.
    form->findChild<ColourSwatch *>(QStringLiteral("swatch_7"))->click();
    press(form, "saveButton");
    // Both conditions are needed: the request must be recorded and the dialog must have closed
    // after a successful save.
    ASSERT_TRUE(waitUntil([&] { return created() == 1 && !shownDialog(QStringLiteral("projectFormDialog")); }));

    const Json body = Json::parse(requestsOf("POST /workspaces/{w}/projects").front().body);
    EXPECT_EQ(body["name"], "Retainer");
    EXPECT_EQ(body["color"], "#4CAF50");
    EXPECT_EQ(body["billing_type"], "daily");
    // The hourly equivalent is the day rate over hours per day: 500 / 7.5 = 66.666…, sent as
    // 66.67.
    EXPECT_EQ(body["hourly_rate"], 66.67);
    EXPECT_EQ(body["day_rate"], 500);
    EXPECT_EQ(body["hours_per_day"], 7.5);
    // Only the fields of the chosen type are sent. A daily project carries day_rate and
    // hours_per_day but no fixed_fee.
    EXPECT_FALSE(body.contains("fixed_fee"));
    // The fixture's workspace starts with the one project Website, so two projects show that the
    // scope took in the new one.
    ASSERT_TRUE(waitUntil([&] { return scope->projects()->size() == 2; }));
}

TEST_F(ProjectFormTest, ANewProjectShowsTheColourItWillBeSavedWith)
{
    // The workspace's Website is #03A9F4, the palette's first colour.
    const struct {
        // Labels the case in failure output.
        const char *name;
        std::vector<std::string> otherColours;
        // The swatch index expected to be selected when the form opens.
        int swatch;
        const char *saved;
    } cases[] = {
        {"the first colour no project has", {"#9c27b0"}, 1, "#3F51B5"},
        {"every colour taken",
         {"#3f51b5", "#9C27B0", "#E91E63", "#F44336", "#FF9800", "#FFC107", "#4CAF50", "#009688", "#795548"},
         0,
         "#03A9F4"},
    };
    // The dev model is not reset between cases, so the second case's projects are added to the
    // first's. openScope builds a fresh scope each time, so the form sees them. Case one: Website
    // holds #03A9F4 and another project holds #9c27b0, so the first free colour is #3F51B5 at
    // swatch 1. Case two: all ten colours are taken, including the lower-case #3f51b5, so the form
    // falls back to the first colour, #03A9F4.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string &colour : c.otherColours)
            model.editRecord(model.addProject(ws, "Other " + colour), Json{{"color", colour}});
        openScope();
        ProjectFormDialog *form = openForm();
        ASSERT_TRUE(form);
        EXPECT_EQ(form->color(), QString::fromLatin1(c.saved));
        // The palette has ten swatches, and exactly the expected one may be selected.
        for (int i = 0; i < 10; ++i) {
            auto *swatch = form->findChild<ColourSwatch *>(QStringLiteral("swatch_") + QString::number(i));
            EXPECT_EQ(swatch->isSelected(), i == c.swatch) << i;
        }
        find<QLineEdit>(form, QStringLiteral("nameField"))->setText(QStringLiteral("Retainer"));
        fieldOf(form, "hourlyRateField")->setText(QStringLiteral("50"));
        // The count before this save includes the first case's create, so the check is relative.
        const std::size_t before = created();
        press(form, "saveButton");
        ASSERT_TRUE(
            waitUntil([&] { return created() == before + 1 && !shownDialog(QStringLiteral("projectFormDialog")); }));
        // back() is this case's request, not the earlier one.
        EXPECT_EQ(Json::parse(requestsOf("POST /workspaces/{w}/projects").back().body)["color"], c.saved);
    }
}

TEST_F(ProjectFormTest, AnEditOpensOnTheStoredTermsAndKeepsTextsAcrossTypes)
{
    openScope();
    // A daily rate of 600 over 8 hours with no estimate. The form must open showing these stored
    // terms.
    ProjectRate daily{BillingType::daily, 600, 8, std::nullopt};
    // This update is itself a PUT, which is why two PUTs are expected after the form saves.
    const Project stored = await(scope->updateProject(idOf(website), QStringLiteral("Acme"), QStringLiteral("#e91e63"),
                                                      QStringLiteral("Website"), daily));
    ProjectFormDialog *form = openForm(stored);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->billingType(), BillingType::daily);
    EXPECT_EQ(find<QLineEdit>(form, QStringLiteral("clientField"))->text(), QStringLiteral("Acme"));
    EXPECT_EQ(fieldOf(form, "dayRateField")->text(), QStringLiteral("600"));
    EXPECT_EQ(fieldOf(form, "hoursPerDayField")->text(), QStringLiteral("8"));
    // The lower-case stored colour still selects its swatch.
    EXPECT_EQ(form->color(), QStringLiteral("#E91E63"));
    // Swatch 3 is #E91E63 in the palette order, so the stored lower-case value matched regardless
    // of case.
    EXPECT_TRUE(form->findChild<ColourSwatch *>(QStringLiteral("swatch_3"))->isSelected());

    // Hiding a type's fields keeps their text: switching back to daily shows 600 again.
    form->setBillingType(BillingType::hourly);
    EXPECT_TRUE(find<NumberField>(form, QStringLiteral("dayRateField"))->isHidden());
    form->setBillingType(BillingType::daily);
    EXPECT_EQ(fieldOf(form, "dayRateField")->text(), QStringLiteral("600"));

    // A fixed price with no estimate; the other types' texts are ignored.
    form->setBillingType(BillingType::fixed);
    fieldOf(form, "feeField")->setText(QStringLiteral("900"));
    press(form, "saveButton");
    ASSERT_TRUE(waitUntil([&] { return !shownDialog(QStringLiteral("projectFormDialog")); }));
    const auto puts = requestsOf("PUT /workspaces/{w}/projects/{id}");
    // One PUT comes from the setup update and one from the form's save.
    ASSERT_EQ(puts.size(), 2u);
    const Json body = Json::parse(puts.back().body);
    EXPECT_EQ(body["billing_type"], "fixed");
    // A fixed project sends hourly_rate as 0.
    EXPECT_EQ(body["hourly_rate"], 0);
    EXPECT_EQ(body["fixed_fee"], 900);
    // The estimate is sent as an explicit null, while day_rate is left out entirely.
    EXPECT_TRUE(body["estimated_hours"].is_null());
    EXPECT_FALSE(body.contains("day_rate"));
}

TEST_F(ProjectFormTest, ARefusalStaysInTheOpenFormWithTheTypedValues)
{
    openScope();
    // Only the first create is refused with 422, so the retry later in the test goes through.
    service->fault("POST /workspaces/{w}/projects", 1,
                   dev::Reply::json(422, R"({"message": "A project with this name exists."})"));
    ProjectFormDialog *form = openForm();
    ASSERT_TRUE(form);
    find<QLineEdit>(form, QStringLiteral("nameField"))->setText(QStringLiteral("Website"));
    // A non-billable project needs no amount, so the name is the only required input.
    form->setBillingType(BillingType::nonBillable);
    press(form, "saveButton");
    // The form stays open on refusal, so the test waits for its error rather than for it to close.
    ASSERT_TRUE(waitUntil([&] { return form->error().has_value(); }));
    EXPECT_EQ(textOf(form, QStringLiteral("formError")), QStringLiteral("A project with this name exists."));
    EXPECT_TRUE(form->isShown());
    EXPECT_FALSE(form->saving());
    // The save button is enabled again after the failed request, so the user can retry at once.
    EXPECT_TRUE(find<QPushButton>(form, QStringLiteral("saveButton"))->isEnabled());
    EXPECT_EQ(find<QLineEdit>(form, QStringLiteral("nameField"))->text(), QStringLiteral("Website"));

    // Non-billable sends amount 0 on the second try.
    press(form, "saveButton");
    ASSERT_TRUE(waitUntil([&] { return !shownDialog(QStringLiteral("projectFormDialog")); }));
    // back() is the retry, the second POST.
    const Json body = Json::parse(requestsOf("POST /workspaces/{w}/projects").back().body);
    EXPECT_EQ(body["billing_type"], "non_billable");
    EXPECT_EQ(body["hourly_rate"], 0);
}

} // namespace
