#pragma once

#include "model/app_settings.h"

// The colour theme every window reads; light until the store first assigns its settings.
namespace Palette {
AppTheme currentTheme();
void setCurrentTheme(AppTheme theme);
} // namespace Palette
