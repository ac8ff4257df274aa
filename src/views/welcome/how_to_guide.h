#pragma once

#include <QString>

// The how-to document shipped in the resource folder, made at build time.
inline constexpr char kHowToGuideFile[] = "Glimmerfen-HowTo.pdf";

// Its path in the resource folder (empty: the program's own), or empty when it is not there.
QString howToGuidePath(const QString& resourceFolder = QString());
// Opens it in the desktop's PDF viewer, saying so when none answers or when it is missing.
void openHowToGuide(const QString& resourceFolder = QString());
