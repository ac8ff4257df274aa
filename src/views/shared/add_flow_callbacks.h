#pragma once

#include <functional>

// What a model of the add flows tells its presenter; set by the presenter, empty otherwise.
struct AddFlowCallbacks {
    std::function<void()> onFormSizeChange;
    std::function<void()> onResultsChange;
    std::function<void()> onClose;
};
