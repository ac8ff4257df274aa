/*
 * Answers the pause question by passing its texts to the shared modal panel and returning the
 * result.
 */
#include "app/pause_prompt_panel.h"

#include "views/shared/tidy_panel_view.h"

bool PausePromptPanel::ask(const QString& title, const QString& message, const QString& confirmTitle,
                           const QString& cancelTitle) {
    return TidyPanelView::presentModal(title, message, confirmTitle, cancelTitle);
}
