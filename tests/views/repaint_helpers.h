#pragma once

#include "views/shared/painted_layer.h"

#include <QColor>
#include <QImage>
#include <QScopeGuard>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

// The widget drawn at `dpr` on an opaque ground, as a parent's backing store would hold it.
inline QImage paintedAt(QWidget& widget, qreal dpr) {
    QImage image(widget.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(QColor(70, 120, 95));
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A widget painted once with `before` applied, then changed by `after`, must paint exactly as one
// built fresh with only `after` applied: nothing it kept from the first paint may show through.
template <typename W>
void compareRepaintWithFresh(const std::function<std::unique_ptr<W>()>& make, const std::function<void(W&)>& before,
                             const std::function<void(W&)>& after, qreal firstDpr, qreal finalDpr) {
    const std::unique_ptr<W> kept = make();
    before(*kept);
    const QImage first = paintedAt(*kept, firstDpr);
    after(*kept);
    const QImage repainted = paintedAt(*kept, finalDpr);
    const std::unique_ptr<W> fresh = make();
    after(*fresh);
    const QImage expected = paintedAt(*fresh, finalDpr);
    QVERIFY(!expected.isNull());
    // The change shows, so a picture kept from before it could not pass for the new one.
    QVERIFY(first != expected);
    QCOMPARE(repainted, expected);
    QCOMPARE(paintedAt(*kept, finalDpr), expected);
    // And the kept pictures land exactly as the shapes drawn straight on the ground.
    QImage straight;
    {
        PaintedLayers::setDrawingStraight(true);
        const auto reset = qScopeGuard([] { PaintedLayers::setDrawingStraight(false); });
        straight = paintedAt(*fresh, finalDpr);
    }
    QCOMPARE(expected, straight);
}
