#pragma once

#include "views/shared/desktop_open.h"

#include <QList>
#include <QUrl>

// While it lives, the addresses handed to the desktop are recorded here instead of opened. The
// opener is cleared however the test ends, so none points at a recorder that is gone.
class RecordedOpens {
public:
    RecordedOpens() {
        DesktopOpen::setOpener([this](const QUrl& url) {
            urls << url;
            return true;
        });
    }
    ~RecordedOpens() { DesktopOpen::setOpener({}); }
    RecordedOpens(const RecordedOpens&) = delete;
    RecordedOpens& operator=(const RecordedOpens&) = delete;

    QList<QUrl> urls;
};
