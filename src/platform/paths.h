#pragma once

#include <QString>

// The folders the application uses by default.
namespace Paths {
// The state folder: the user's data folder + "Glimmerfen" (~/.local/share/Glimmerfen).
QString defaultStateFolder();
// The user's Downloads folder (else ~/Downloads) + "Glimmerfen"; computed once per process.
QString defaultRootFolder();
} // namespace Paths
