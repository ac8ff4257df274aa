#pragma once

#include <QString>

// The modal question the store asks when a release is found while downloads are paused. The
// shell implements it with its confirmation panel; the store never shows a widget itself.
class PausePrompt {
public:
    virtual ~PausePrompt() = default;
    // Blocks until the user has chosen; true for the confirm button, false for cancel (Return
    // and Escape answer cancel).
    virtual bool ask(const QString& title, const QString& message, const QString& confirmTitle,
                     const QString& cancelTitle) = 0;
};
