#pragma once

#include "watch/pause_prompt.h"

#include <QString>

// The store's question while downloads are paused, asked with the application's own confirmation
// panel. Return and Escape keep the downloads paused; only a click on the confirming button
// resumes them.
class PausePromptPanel : public PausePrompt {
public:
    bool ask(const QString& title, const QString& message, const QString& confirmTitle,
             const QString& cancelTitle) override;
};
