#pragma once

// The window and program icon.
#define IDI_APP_ICON 101
