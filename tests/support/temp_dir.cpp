/*
 * Creates the temporary folder and fails the test when it cannot exist.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace corvane::test {

TempDir::TempDir()
{
    EXPECT_TRUE(m_dir.isValid()) << "cannot create a temporary folder";
}

} // namespace corvane::test
