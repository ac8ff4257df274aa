/*
 * Builds the custom-painted widgets of the add forms: field and header backgrounds, text fields,
 * clamped text, option and action buttons, and the panel that lists search matches. Most colours
 * come from a FormColours value, copied into each widget that needs it later for painting. State
 * flows in through setters such as setLook(), setOpen() and setMatches(), which store it and
 * repaint or rebuild. User actions flow out as signals, and the owner decides what they change.
 * Child widgets are mostly made without a parent and become owned once their layout or scroll area
 * takes them. Two free functions at the end measure a widget for a given width and move the focus
 * into a field after a short delay.
 */
#include "views/shared/add_form_widgets.h"

#include "model/palette.h"
#include "views/shared/elided_label.h"
#include "views/shared/control_colours.h"
#include "views/shared/palette_colors.h"
#include "views/shared/stock_style.h"
#include "views/shared/symbol_button.h"
#include "views/shared/symbols.h"
#include "views/shared/ui_font.h"
#include "views/shared/view_text.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Sets the three text roles together, since which one is read depends on the widget: a label draws
// with WindowText, an edit with Text, a button with ButtonText. The palette is copied, changed and
// set again so that its other roles stay as they were.
void setFormTextColour(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    p.setColor(QPalette::ButtonText, colour);
    widget->setPalette(p);
}

QLabel* formPlainLabel(const QString& text, const QFont& font, const QColor& colour,
                       QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    // Titles and typed names may hold characters such as "<" or "&"; the default automatic format
    // could take them for rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setFormTextColour(label, colour);
    return label;
}

} // namespace

// Takes a snapshot of the theme. A widget that holds the value keeps painting in that theme until
// it is built again with a new one.
FormColours FormColours::current() {
    return FormColours{Palette::currentTheme()};
}

// Ink and paper are opposites: black on cream in the light theme, cream on black in any other.
QColor FormColours::ink() const {
    return theme == AppTheme::light ? Palette::black() : Palette::cream();
}

QColor FormColours::ink(double opacity) const {
    return Palette::withOpacity(ink(), opacity);
}

QColor FormColours::paper() const {
    return theme == AppTheme::light ? Palette::cream() : Palette::black();
}

// Static because the accent is the same in every theme; only the opacity varies.
QColor FormColours::accent(double opacity) {
    return Palette::withOpacity(Palette::rgb(0.55, 0.35, 1.0), opacity);
}

QColor FormColours::green(double opacity) {
    return Palette::withOpacity(Palette::rgb(0.45, 0.85, 0.55), opacity);
}

// The layout reparents the content to this widget, so the background owns it from here on. The
// padding is the layout's margin, which keeps the content off the painted edge.
FieldBackground::FieldBackground(Shape shape, QWidget* content, const QMargins& padding, FormColours colours,
                                 QWidget* parent)
    : QWidget(parent), m_shape(shape), m_colours(colours) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->setSpacing(0);
    layout->addWidget(content);
}

void FieldBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1 px outline is centred on the shape's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height gives fully round ends: a bar 30 px high leaves a rectangle of 29 px after
    // the inset, so the radius is 14.5. The other shape keeps a radius of 20 at any height.
    const qreal radius = m_shape == Shape::capsule ? r.height() / 2 : 20.0;
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    painter.fillPath(path, m_colours.paper());
    painter.strokePath(path, QPen(Palette::outline(m_colours.theme), 1.0));
}

// The result has no parent yet; the caller must put it in a layout or give it one. The content
// then lives and dies with it.
QWidget* capsuleFieldBackground(QWidget* content, const QMargins& padding, FormColours colours) {
    return new FieldBackground(FieldBackground::Shape::capsule, content, padding, colours);
}

QWidget* roundedFieldBackground(QWidget* content, const QMargins& padding, FormColours colours) {
    return new FieldBackground(FieldBackground::Shape::rounded, content, padding, colours);
}

FormCaption::FormCaption(const QString& text, FormColours colours, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setFont(uiFont(9, QFont::DemiBold));
    setFormTextColour(this, Palette::secondaryInk());
}

// The box is painted by this widget and the edit inside draws only text and cursor. For that the
// edit loses its frame, its base colour and the macOS focus ring, any of which would cover or
// double the painted box.
FieldBox::FieldBox(const QString& placeholder, bool outlined, const QMargins& padding, FormColours colours,
                   QWidget* parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_outlined(outlined), m_colours(colours) {
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setFont(uiFont(12));
    QPalette p = m_edit->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, colours.ink());
    p.setColor(QPalette::PlaceholderText, Palette::secondaryInk());
    m_edit->setPalette(p);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The outline depends on the focus of the edit, but the edit's focus events do not reach this
    // widget by themselves. The filter lets eventFilter() see them and repaint the box.
    m_edit->installEventFilter(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->addWidget(m_edit);
}

bool FieldBox::isFocused() const {
    return m_edit->hasFocus();
}

bool FieldBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    // The event is only observed, not consumed, so the edit still handles its own focus change and
    // cursor.
    return QWidget::eventFilter(watched, event);
}

void FieldBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px outline wholly inside the widget; without it the outer
    // half of the line would be clipped.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 7, 7);
    painter.fillPath(path, m_colours.ink(0.07));
    // Without an outline the focus is not shown by the box at all. With one, the colour is chosen
    // afresh at each paint from isFocused(), so no focus state is stored.
    if (m_outlined)
        painter.strokePath(path, QPen(isFocused() ? Palette::controlAccent(m_colours.theme)
                                                  : Palette::controlEdge(m_colours.theme),
                                      1.0));
}

ClampedText::ClampedText(const QString& text, const QFont& font, const QColor& colour, int maxLines, QWidget* parent)
    : QWidget(parent), m_text(text), m_colour(colour), m_maxLines(maxLines) {
    // The font is kept as the widget's own, because linesAt(), the size hints and the painting all
    // measure with font(). They have to agree, or the text would not fit the height it was given.
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Breaks the text for the given width and is the one source for both height and painting. An empty
// text or a width of zero or less gives no lines, hence a height of 0. Nothing is cached: the text
// is laid out again on each call.
QStringList ClampedText::linesAt(int width) const {
    QStringList lines;
    if (width <= 0 || m_text.isEmpty())
        return lines;
    QTextLayout layout(m_text, font());
    QTextOption option;
    // Breaks between words where possible, but inside a word that is wider than the line, so that
    // a long unbroken name cannot run past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's start and length are read, as it decides how
        // much text the line takes.
        line.setLineWidth(width);
        // With a limit of 2, the first pass appends a normal line; on the second, one line is
        // stored, which equals 2 - 1, so this branch takes all remaining text and ends the loop.
        // With a limit of 1 it is taken at once. A limit of 0 skips it and the text wraps freely.
        if (m_maxLines > 0 && lines.size() == m_maxLines - 1) {
            // The last line allowed takes the rest, cut at the end.
            const QString rest = m_text.mid(line.textStart()).simplified();
            // If the rest fits the width it comes back whole, without an ellipsis. simplified()
            // has turned line breaks and runs of spaces into single spaces, as the rest is drawn
            // on one line.
            lines.append(QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // A wrapped line keeps the space it was broken at; trimming drops it.
        lines.append(m_text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// Uses the same line step as paintEvent(): two lines with a spacing of 14 px need 28 px. Changing
// one without the other would cut text off or leave a gap.
int ClampedText::heightForWidth(int width) const {
    return int(linesAt(width).size()) * QFontMetrics(font()).lineSpacing();
}

QSize ClampedText::sizeHint() const {
    // Prefers a single line up to 400 px wide. A text 250 px long asks for 250, one of 900 px asks
    // for 400 and the height it needs when wrapped there.
    const int width = qMin(QFontMetrics(font()).horizontalAdvance(m_text), 400);
    return QSize(width, heightForWidth(qMax(width, 1)));
}

QSize ClampedText::minimumSizeHint() const {
    // A minimum width of 0 lets a layout narrow the text freely; it then wraps or is cut instead
    // of widening its parent.
    return QSize(0, QFontMetrics(font()).lineSpacing());
}

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(m_colour);
    const int step = QFontMetrics(font()).lineSpacing();
    int y = 0;
    // Lines are broken at the actual width, which may differ from the one in the size hint.
    for (const QString& line : linesAt(width())) {
        painter.drawText(QRect(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += step;
    }
}

// Puts the title and close button in a plain row, then the row in a capsule of fixed height. The
// stretch between them holds the title left and the button right.
FormHeader::FormHeader(const QString& title, FormColours colours, QWidget* parent) : QWidget(parent) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    // The content sits 1 px above the bar's middle.
    layout->setContentsMargins(0, 0, 0, 2);
    m_title = formPlainLabel(title, uiFont(13, QFont::Bold), colours.ink());
    m_close = new SymbolButton(QStringLiteral("xmark_circle_fill"), QSize(19, 19), 15, Palette::closeSymbol(colours.theme));
    m_close->setDimsWhilePressed(true);
    layout->addWidget(m_title);
    layout->addStretch(1);
    layout->addWidget(m_close);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget* bar = capsuleFieldBackground(row, QMargins(14, 0, 14, 0), colours);
    bar->setFixedHeight(30);
    outer->addWidget(bar);
    // The header only passes the click on; closing the form is up to whoever listens.
    connect(m_close, &QAbstractButton::clicked, this, &FormHeader::closeClicked);
}

ResolvedChip::ResolvedChip(double textOpacity, FormColours colours, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 7, 10, 7);
    layout->setSpacing(7);
    auto* check = new QLabel;
    check->setPixmap(Symbols::tinted(QStringLiteral("checkmark_circle_fill"), FormColours::green(), QSize(11, 11)));
    check->setFixedSize(11, 11);
    m_label = new ElidedLabel(QString(), uiFont(11, QFont::DemiBold), colours.ink(textOpacity));
    // With the stretch of 1 the label takes all width left by the check and the clear button, so a
    // long title is shortened rather than pushing the button out.
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_clear = new SymbolButton(QStringLiteral("xmark"), QSize(13, 13), 9, colours.ink(0.4));
    m_clear->setDimsWhilePressed(true);
    layout->addWidget(check);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_clear);
    // A click only reports the wish to clear. The text stays until the owner calls setText() or
    // hides the chip.
    connect(m_clear, &QAbstractButton::clicked, this, &ResolvedChip::cleared);
}

void ResolvedChip::setText(const QString& text) {
    m_label->setText(text);
}

QString ResolvedChip::text() const {
    return m_label->text();
}

void ResolvedChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // No outline is drawn here, so the shape uses the full rectangle without the half-pixel inset.
    path.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(path, FormColours::green(0.12));
}

MoreOptionsRow::MoreOptionsRow(FormColours colours, QWidget* parent) : QAbstractButton(parent), m_colours(colours) {
    setText(QStringLiteral("More options"));
    setFont(uiFont(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    // A click does not take the keyboard focus, so a field being typed in keeps it.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The row does not toggle itself when clicked; the owner sets the state here along with the block
// it opens. Setting the same state again costs no repaint.
void MoreOptionsRow::setOpen(bool open) {
    if (open == m_open)
        return;
    m_open = open;
    update();
}

QSize MoreOptionsRow::sizeHint() const {
    const QFontMetrics metrics(font());
    // The width is the 10 px chevron, a 6 px gap and the text; paintEvent() starts the text at the
    // same 16 px. The height is that of the taller of the two plus 10, so a 14 px font gives 24.
    return QSize(10 + 6 + metrics.horizontalAdvance(text()), qMax(metrics.height(), 10) + 10);
}

void MoreOptionsRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap chevron = Symbols::tinted(QStringLiteral("chevron_right"), m_colours.ink(0.5), QSize(10, 10),
                                            devicePixelRatioF());
    painter.save();
    // Moves the origin to the chevron's centre, 5 px in and halfway down, so that the rotation
    // turns it in place. Qt turns positive angles clockwise, which makes a right-pointing chevron
    // point down. Drawing it at (-5, -5) centres its 10 px on the origin.
    painter.translate(5, height() / 2.0);
    if (m_open)
        painter.rotate(90);
    painter.drawPixmap(QPointF(-5, -5), chevron);
    // Undoes the shift and rotation; the label below is placed in widget coordinates.
    painter.restore();
    painter.setFont(font());
    painter.setPen(isDown() ? Palette::secondaryInk() : Palette::quietInk());
    painter.drawText(QRect(16, 0, width() - 16, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

QualityPill::QualityPill(const QString& label, FormColours colours, QWidget* parent)
    : QAbstractButton(parent), m_colours(colours) {
    setText(label);
    setFont(uiFont(10, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_labelColour = Palette::quietInk();
}

// Changes only the look. Which pill counts as selected is kept by the owner, who must update each
// pill whose state changes.
void QualityPill::setLook(const QColor& labelColour, bool outlined) {
    m_labelColour = labelColour;
    m_outlined = outlined;
    update();
}

QSize QualityPill::sizeHint() const {
    const QFontMetrics metrics(font());
    // Adds 12 px at each side and 7 px above and below: a label of 30 by 12 px gives a pill of 54
    // by 26. The fixed size policy holds the pill to this size.
    return QSize(metrics.horizontalAdvance(text()) + 24, metrics.height() + 14);
}

void QualityPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half of the 1.5 px outline. It is applied without an outline too, so the pill
    // does not change size when selected.
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    painter.fillPath(path, m_colours.ink(0.08));
    if (m_outlined)
        painter.strokePath(path, QPen(Palette::brandPurple(), 1.5));
    painter.setPen(m_labelColour);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

FormActionButton::FormActionButton(FormColours colours, QWidget* parent)
    : QAbstractButton(parent), m_colours(colours), m_spinner(new QTimer(this)) {
    setFont(uiFont(12, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_spinner->setInterval(80);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        // Twelve steps of 80 ms make a full turn in 960 ms. The remainder keeps the step within 0
        // to 11, which the age calculation in paintEvent() relies on.
        m_spin = (m_spin + 1) % 12;
        update();
    });
}

// May be called as often as the form changes. The title and fill are replaced each time, while the
// timer is touched only when the busy state flips.
void FormActionButton::setLook(const QString& title, bool filled, bool busy) {
    setText(title);
    m_filled = filled;
    // Starting a running timer again would restart its interval, so frequent calls while busy
    // could hold the spinner still. The step is not reset on stopping; the next busy period goes
    // on from there.
    if (busy != m_busy) {
        m_busy = busy;
        if (busy)
            m_spinner->start();
        else
            m_spinner->stop();
    }
    update();
}

QColor FormActionButton::fillColour() const {
    // Filled, it carries cream text and takes the deeper purple.
    return m_filled ? Palette::purpleFill() : FormColours::accent(0.18);
}

// Goes with fillColour(): both read the same flag, so cream text never lands on the faint fill.
QColor FormActionButton::titleColour() const {
    return m_filled ? Palette::cream() : m_colours.ink(0.3);
}

QSize FormActionButton::sizeHint() const {
    return QSize(120, QFontMetrics(font()).height() + 20);
}

// Keeps a layout from squeezing the button below its hint; the expanding policy still lets it grow
// wider.
QSize FormActionButton::minimumSizeHint() const {
    return sizeHint();
}

void FormActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, fillColour());
    // A translucent black over either fill darkens it while pressed, so no separate pressed
    // colours are needed.
    if (isDown())
        painter.fillPath(path, QColor(0, 0, 0, 30));
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const int spinnerSize = 12;
    // Spinner and title are centred as one group. On a button 300 px wide, a title of 80 px while
    // busy makes 80 + 12 + 7 = 99, so the spinner starts at x = 100 and the title at 119. When
    // idle the title alone is centred, at 110.
    const int total = textWidth + (m_busy ? spinnerSize + 7 : 0);
    int x = (width() - total) / 2;
    if (m_busy) {
        const QRectF box(x, (height() - spinnerSize) / 2.0, spinnerSize, spinnerSize);
        const QPointF centre = box.center();
        for (int i = 0; i < 12; ++i) {
            // The 12 spokes stand 30 degrees apart. Taking off 90 puts spoke 0 at the top, and as
            // y grows downwards the higher numbers follow clockwise.
            const double angle = (i * 30.0 - 90.0) * M_PI / 180.0;
            // Counts how many steps ago the spoke was the leading one. At step 2, spoke 2 has age
            // 0 and is opaque, spoke 1 has age 1, and spoke 3 has age 11 with an opacity of about
            // 0.15. Adding 12 keeps the value from going negative, since the remainder of a
            // negative number is negative in C++.
            const int age = (m_spin - i + 12) % 12;
            painter.setPen(QPen(Palette::withOpacity(Palette::cream(), 1.0 - age / 13.0), 1.5, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(centre + QPointF(std::cos(angle), std::sin(angle)) * 3.0,
                             centre + QPointF(std::cos(angle), std::sin(angle)) * 6.0);
        }
        x += spinnerSize + 7;
    }
    painter.setPen(titleColour());
    painter.setFont(font());
    // The 2 px of slack keep the last glyph from being clipped where it reaches past its measured
    // advance.
    painter.drawText(QRect(x, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

namespace {

// A match row: the title (wrapping) and year, the overview in at most two lines, a chevron.
class MatchRow : public QAbstractButton {
public:
    // Builds the row from child widgets and lets the button itself draw only the pressed state.
    // The labels do not handle mouse presses, so a click on them goes on to the button.
    MatchRow(const MatchRowData& data, FormColours colours, QWidget* parent = nullptr) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 9, 0, 9);
        row->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        QLabel* title = formPlainLabel(data.title, uiFont(12, QFont::DemiBold), colours.ink(0.9));
        // A name 150 px wide gets a minimum of 152 and stays on one line; one of 900 px gets 400
        // and wraps from there.
        title->setWordWrap(true);
        // One line while the name fits; a long name wraps instead of widening the row.
        title->setMinimumWidth(qMin(QFontMetrics(title->font()).horizontalAdvance(data.title) + 2, 400));
        line->addWidget(title, 0, Qt::AlignVCenter);
        if (data.year)
            line->addWidget(formPlainLabel(*data.year, uiFont(10), Palette::secondaryInk()), 0,
                            Qt::AlignVCenter);
        line->addStretch(1);
        texts->addLayout(line);
        // Without an overview no widget is added, so the row is just the title line high and has
        // no empty gap below it.
        if (!data.overview.isEmpty())
            texts->addWidget(new ClampedText(data.overview, uiFont(10), Palette::secondaryInk(), 2));
        row->addLayout(texts, 1);
        auto* chevron = new QLabel;
        chevron->setPixmap(Symbols::tinted(QStringLiteral("chevron_right"), colours.ink(0.3), QSize(10, 10)));
        chevron->setFixedSize(10, 10);
        row->addWidget(chevron, 0, Qt::AlignVCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The children paint themselves on top of this tint, so nothing needs drawing while the
        // row is not pressed.
        if (isDown()) {
            QPainter painter(this);
            painter.fillRect(rect(), QColor(128, 128, 128, 25));
        }
    }
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A text button without chrome.
class PlainTextButton : public QAbstractButton {
public:
    PlainTextButton(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr)
        : QAbstractButton(parent), m_colour(colour) {
        setText(text);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text()) + 2, metrics.height() + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(isDown() ? Palette::withOpacity(m_colour, 0.6) : m_colour);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QColor m_colour;
};

// A rule of fixed height, so it stays 1 px however much room the layout has to share out.
class FormHairline : public QWidget {
public:
    explicit FormHairline(const QColor& colour, QWidget* parent = nullptr)
        : QWidget(parent), m_colour(colour) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

} // namespace

// Builds both the list and the no-match view once and keeps them for the panel's life;
// setMatches() then decides which of the two is visible and replaces only the rows.
MatchesPanel::MatchesPanel(QString titleWithMatches, QString titleWithoutMatches, FormColours colours, QWidget* parent)
    : QWidget(parent), m_colours(colours), m_withMatches(std::move(titleWithMatches)),
      m_withoutMatches(std::move(titleWithoutMatches)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 14);
    column->setSpacing(0);

    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    m_title = formPlainLabel(m_withoutMatches, uiFont(12, QFont::Bold), colours.ink(0.85));
    headerRow->addWidget(m_title);
    headerRow->addStretch(1);
    column->addWidget(header);
    column->addWidget(new FormHairline(colours.ink(0.07)));

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    StockStyle::scrollBars(scroll);
    // The panel's own fill shows through the list.
    for (QWidget* layer : {static_cast<QWidget*>(scroll), scroll->viewport()}) {
        layer->setAutoFillBackground(false);
        QPalette clear = layer->palette();
        clear.setColor(QPalette::Window, Qt::transparent);
        clear.setColor(QPalette::Base, Qt::transparent);
        layer->setPalette(clear);
    }
    m_listArea = new QWidget;
    m_listArea->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_listArea);
    m_listLayout->setContentsMargins(16, 0, 16, 0);
    m_listLayout->setSpacing(0);
    scroll->setWidget(m_listArea);
    column->addWidget(scroll, 1);
    // Keeps a way back from the list area to its scroll area, which has no member of its own.
    // setMatches() reads this property to show or hide the list, so it must be set before the
    // first call.
    m_listArea->setProperty("scroll", QVariant::fromValue<QObject*>(scroll));

    m_noMatchView = new QWidget;
    auto* noMatch = new QVBoxLayout(m_noMatchView);
    noMatch->setContentsMargins(16, 16, 16, 16);
    noMatch->setSpacing(10);
    m_noMatch = formPlainLabel(QString(), uiFont(11), Palette::secondaryInk(colours.theme));
    m_noMatch->setWordWrap(true);
    m_addAsTyped = new PlainTextButton(QStringLiteral("Add as typed anyway"), uiFont(11, QFont::DemiBold),
                                       Palette::accentText());
    noMatch->addWidget(m_noMatch);
    noMatch->addWidget(m_addAsTyped);
    // This view does not grow beyond its hint. When the list is hidden, the stretch below takes
    // the free height and the sentence stays under the header.
    m_noMatchView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(m_noMatchView);
    column->addStretch(0);
    connect(m_addAsTyped, &QAbstractButton::clicked, this, &MatchesPanel::addAsTypedClicked);
    // Puts the panel into its empty state. It has to come last, since it uses the title, the list,
    // the property and the no-match view.
    setMatches({}, QString());
}

// Answers from the rows and not from visibility, so it is right even before the panel is shown.
bool MatchesPanel::showsMatches() const {
    return !m_rows.isEmpty();
}

void MatchesPanel::setMatches(const QList<MatchRowData>& matches, const QString& typedName,
                              const std::optional<QString>& failure) {
    // A row may be the sender of the click that led here: let it go once its signal is done.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        // The old row is hidden at once because deleteLater() leaves it alive until control
        // returns to the event loop, and it would otherwise linger over the new rows. The closing
        // stretch is an item without a widget and skips this part.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the item over to the caller. Deleting it does not delete the widget it
        // held.
        delete item;
    }
    // The old rows are about to be destroyed, so their pointers must not stay reachable through
    // rows().
    m_rows.clear();
    m_separators = 0;
    for (qsizetype i = 0; i < matches.size(); ++i) {
        auto* row = new MatchRow(matches[i], m_colours);
        // The index is captured by value and refers to the list passed in this call. A receiver
        // must look it up in that same list, not in an earlier or later one.
        const int index = int(i);
        connect(row, &QAbstractButton::clicked, this, [this, index] { emit matchClicked(index); });
        m_listLayout->addWidget(row);
        m_listLayout->addWidget(new FormHairline(m_colours.ink(0.05)));
        m_rows.append(row);
        ++m_separators;
    }
    // Takes the height left over, so a few rows stay at the top instead of being spread out. Three
    // matches make seven layout items: three rows, three rules and this stretch.
    m_listLayout->addStretch(1);
    // The list alone decides the view: if there are matches, they are shown and titled as such
    // even when a failure text is given.
    const bool any = !matches.isEmpty();
    // A search that failed found nothing only because TMDB was never read: it is headed as a failure.
    m_title->setText(any       ? m_withMatches
                     : failure ? QStringLiteral("Couldn’t search TMDB")
                               : m_withoutMatches);
    qobject_cast<QWidget*>(m_listArea->property("scroll").value<QObject*>())->setVisible(any);
    m_noMatchView->setVisible(!any);
    // Written in any case, but seen only while the view is visible. A failure text replaces the
    // whole sentence; otherwise the typed name is trimmed, so " Dune " appears between the quotes
    // as “Dune”.
    m_noMatch->setText(failure ? *failure
                               : QStringLiteral("TMDB has no match for “") +
                                     ViewText::trimSpacesAndTabs(typedName) + QStringLiteral("”."));
}

void MatchesPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 14, 14);
    painter.fillPath(path, m_colours.paper());
    painter.strokePath(path, QPen(Palette::outline(m_colours.theme), 1.0));
}

// Answers the height for a width without resizing the widget to it. With a null receiver the call
// below handles pending layout requests of all widgets, not just this one, so other layouts may
// also change during the call.
int fittingHeight(QWidget* widget, int width) {
    // A widget shown or hidden deep in the form reaches the outer layouts only through posted
    // layout requests; until they are handled, an outer layout would answer from its old heights.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout* layout = widget->layout()) {
        // Brings the layout up to date first, so that the answer reflects children just shown,
        // hidden or changed.
        layout->activate();
        if (layout->hasHeightForWidth())
            return layout->totalHeightForWidth(width);
        // Nothing in the layout depends on the width, so its preferred height holds for any width.
        return layout->totalSizeHint().height();
    }
    // A widget without a layout, such as ClampedText, is asked directly.
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

// Returns at once and sets the focus 50 ms later. If the field is destroyed in the meantime the
// timer does nothing, as the field is also its context object. A field not visible by then is left
// alone, and there is no second try.
void focusFieldSoon(QLineEdit* field) {
    QPointer<QLineEdit> target(field);
    QTimer::singleShot(50, field, [target] {
        if (target && target->isVisible())
            target->setFocus(Qt::OtherFocusReason);
    });
}
