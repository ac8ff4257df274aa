#pragma once

#include <QString>

// "Version <version> (build <build>)"; an empty part reads "—".
QString appVersionString(const QString& version, const QString& build);
// The line for this build: the project's version and the build number it was configured with.
QString appVersionString();
