#include "platform/completion_order.h"
