#pragma once

#include "views/shared/elided_label.h"
#include "views/shared/painted_layer.h"
#include "views/shared/prepared_text.h"
#include "views/shared/symbol_button.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class PosterLoader;

// Small painted pieces of the series views. Each repaints only when a setter changes something,
// so a refresh that changes nothing costs no drawing.

// The series views' name for the shared one-line label.
using SeriesElidedLabel = ElidedLabel;

// A short text on a filled capsule.
class CapsuleLabel : public QWidget {
    Q_OBJECT
public:
    CapsuleLabel(const QFont& font, QMargins padding, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setColors(const QColor& text, const QColor& fill);
    QColor textColor() const { return m_textColour; }
    QColor fillColor() const { return m_fill; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Draws the kept capsule, drawn again when the size, fill or scale has changed; false where the
    // painter's transform would resample it (the capsule is then drawn directly).

    QString m_text;
    QMargins m_padding;
    QColor m_textColour;
    QColor m_fill;
    // The capsule alone, antialiased on a clear layer of device pixels, and the fill it was drawn in.
    PaintedLayer<QColor> m_capsule;
    PreparedText m_label;
};

// A rule one pixel high in a colour.
class Hairline : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(QWidget* parent = nullptr);
    void setColor(const QColor& colour);
    QColor color() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
};

// The thin download bar of a row: a faint track and a purple fill at least 6 wide.
class ProgressStrip : public QWidget {
    Q_OBJECT
public:
    explicit ProgressStrip(QWidget* parent = nullptr);
    void setProgress(double fraction);
    double progress() const { return m_progress; }
    // The fill's width for a track of this width.
    static qreal fillWidth(qreal trackWidth, double progress);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_progress = 0;
    PaintedLayer<QColor> m_track;
};

// A poster 35 × 52: the image once loaded, else the initials on a tinted fill.
class PosterView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{35, 52};
    PosterView(PosterLoader* loader, QWidget* parent = nullptr);
    void setPoster(const std::optional<QUrl>& url, const QString& initials, const QColor& fill,
                   const QColor& initialsColour);
    bool showsImage() const { return !m_image.isNull(); }
    // Forgets the poster, as a view just built: the next one is asked for when it is first painted.
    void startOver();
    QString initials() const { return m_initials; }
    QColor fill() const { return m_fill; }
    QColor initialsColor() const { return m_initialsColour; }
    QSize sizeHint() const override { return kSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onLoaded(const QUrl& url);
    // Takes the image from the loader, which starts its fetch when it has none; says whether it got one.
    bool askForImage();

    QPointer<PosterLoader> m_loader;
    bool m_painted = false;
    std::optional<QUrl> m_url;
    QImage m_image;
    QString m_initials;
    QColor m_fill;
    QColor m_initialsColour;
    struct Initials {
        QString text;
        QColor colour;
        QFont font;
        bool operator==(const Initials&) const = default;
    };
    PaintedLayer<QColor> m_fillLayer;
    PaintedLayer<Initials> m_initialsLayer;
};

// A capsule label that acts as a button.
class CapsuleButton : public CapsuleLabel {
    Q_OBJECT
public:
    using CapsuleLabel::CapsuleLabel;

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The row's subscription switch: a capsule 30 × 18 with a cream knob that slides 6 either way.
class SubscriptionSwitch : public QWidget {
    Q_OBJECT
public:
    explicit SubscriptionSwitch(QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return m_on; }
    // The knob's offset from the middle: -6 off, +6 on, between while it moves.
    qreal knobOffset() const { return m_knob; }
    QSize sizeHint() const override { return QSize(30, 18); }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_on = false;
    bool m_started = false;
    qreal m_knob = -6;
    QVariantAnimation m_animation;
    PaintedLayer<QColor> m_track;
    PaintedLayer<std::pair<qreal, QColor>> m_knobLayer;
};
