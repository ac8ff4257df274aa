#pragma once

#include "views/shared/prepared_text.h"

#include <QLabel>

// A label of plain text that keeps its text laid out between paints (QLabel shapes and wraps it
// again at each). It paints as QLabel does; a label with a frame, margin, indent, selectable
// text or a buddy, or a disabled one, is left to QLabel.
class PreparedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PreparedText m_prepared;
};
