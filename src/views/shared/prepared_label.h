#pragma once

#include "views/shared/prepared_text.h"

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QSize>
#include <QString>
#include <array>

// A label of plain text that keeps its text laid out between paints (QLabel shapes and wraps it
// again at each), and the heights it gave for the last few widths (QLabel measures the wrapped
// text again each time a layout asks). It paints and measures as QLabel does; a label with a
// frame, margin, indent, selectable text or a buddy, a disabled one or one without text is
// painted by QLabel.
class PreparedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What QLabel's measure reads, besides the width.
    struct MeasureInputs {
        QString text;
        QFont font;
        int alignment = 0;
        int format = 0;
        int interaction = 0;
        int margin = 0;
        int indent = 0;
        int frameWidth = 0;
        QMargins contents;
        QSize minimum;
        QSize maximum;
        const QWidget* buddy = nullptr;
        bool operator==(const MeasureInputs&) const = default;
    };
    MeasureInputs measureInputs() const;

    PreparedText m_prepared;
    mutable MeasureInputs m_measured;
    mutable std::array<std::pair<int, int>, 4> m_heights{};
    mutable int m_heightCount = 0;
    mutable int m_nextHeight = 0;
};
