/*
 * Keeps the process-wide theme in one atomic, so threads can read and set it without a lock.
 */
#include "model/palette.h"

#include <atomic>

namespace {
std::atomic<AppTheme> theme{AppTheme::light};
}

namespace Palette {
AppTheme currentTheme() {
    return theme.load();
}
void setCurrentTheme(AppTheme value) {
    theme.store(value);
}
} // namespace Palette
