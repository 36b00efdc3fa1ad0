// Every widget test runs under the app's theme, built from the build's copy
// of the assets, as the app itself does at start.
#include "theme/theme.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

class ThemedEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        corvane::setAssetsDir(QStringLiteral(CORVANE_TEST_ASSETS_DIR));
        corvane::applyAppTheme(*qApp, corvane::buildAppTheme());
    }
};

const auto *const environment = testing::AddGlobalTestEnvironment(new ThemedEnvironment);

} // namespace
