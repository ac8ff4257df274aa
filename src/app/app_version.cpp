/*
 * Builds the one-line version text from a version and a build number; the overload without
 * arguments passes in the two strings compiled into the program.
 */
#include "app/app_version.h"

#include "app_build.h"
#include "build_config.h"

namespace {
QString versionOrDash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("\u2014") : text;
}
} // namespace

QString appVersionString(const QString& version, const QString& build) {
    return QStringLiteral("Version ") + versionOrDash(version) + QStringLiteral(" (build ") +
           versionOrDash(build) + QStringLiteral(")");
}

QString appVersionString() {
    return appVersionString(QStringLiteral(GLIMMERFEN_VERSION), QStringLiteral(GLIMMERFEN_BUILD_NUMBER));
}
