/*
 * Pulls the model headers into one translation unit so that building this file checks they compile
 * together.
 */
#include "models/json_read.h"
#include "models/login_result.h"
#include "models/project_rate.h"
#include "models/report.h"
#include "models/ticket_key.h"
#include "models/time_entry.h"

#include <gtest/gtest.h>

// Passes whenever the file builds; the includes above are what is being checked.
TEST(ModelHeaders, Compile) { SUCCEED(); }
