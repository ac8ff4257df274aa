#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

// A frameless popup with a small arrow on its top edge, opened below an anchor widget. A click
// outside closes it; `closed` follows every hiding, so a bound flag can be cleared there. The
// series and film rows show their choices in it.
class ArrowPopover : public QWidget {
    Q_OBJECT

public:
    static constexpr int kArrowHeight = 7;
    static constexpr int kRadius = 10;

    explicit ArrowPopover(QWidget* parent = nullptr);

    // The content, owned by the popover; replaces the previous one (which is deleted).
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // Fixed width of the popover (content and its padding); the height follows the content.
    void setPopoverWidth(int width);
    // Shows the popover below the anchor, its arrow on the anchor's bottom edge.
    void popUpBelow(QWidget* anchor);
    // Aims the arrow at the anchor's middle without showing the popover.
    void setAnchor(QWidget* anchor);
    // Keeps the popover's top below this widget as well: text beside the anchor that the popover
    // must not cut through.
    void setKeepClearOf(QWidget* widget);
    // How far below the anchor's bottom edge the popover's top goes: 0, or as far as the bottom
    // of the shown widget it keeps clear of.
    int dropBelowAnchor() const;
    // Follows the anchor again after a size change.
    void reposition();
    // The body with its arrow, as painted (and as the window is cut without a compositor).
    QPainterPath outline() const;

    // The width a popover with a row of pills should have: a default until the row has been
    // measured, then the row and 5 on each side.
    static int widthForPillRow(int measuredRowWidth, int defaultWidth = 264) {
        return measuredRowWidth > 0 ? measuredRowWidth + 10 : defaultWidth;
    }

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_keepClearOf;
};
