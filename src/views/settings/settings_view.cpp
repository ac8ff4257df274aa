/*
 * Builds the settings page, a fixed header above a scrolling column of sections, and keeps it in
 * step with a store and an update bridge, either of which may be null. The build functions create
 * and connect the controls, and refresh() then fills in the current values. Edits to the settings
 * go through writeSettings(), which changes a copy, hands it to the store and saves. The store's
 * and the bridge's signals lead back to refresh() through ShownRefresh. The flows that open
 * dialogs or wait for a plan check afterwards that the view still exists before they touch it.
 */
#include "views/settings/settings_view.h"

#include "engine/transmission_engine.h"
#include "model/byte_count.h"
#include "platform/login_item.h"
#include "platform/paths.h"
#include "views/shared/control_colours.h"
#include "views/shared/palette_colors.h"
#include "views/shared/shown_refresh.h"
#include "views/shared/pill_button.h"
#include "views/shared/plovik_switch.h"
#include "views/shared/settings_section.h"
#include "views/shared/small_button_style.h"
#include "views/shared/stock_style.h"
#include "views/shared/symbols.h"
#include "views/shared/tidy_panel_view.h"
#include "views/shared/ui_font.h"
#include "views/shared/view_text.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace {

// Asks Palette for the ink at each call instead of keeping a colour, so whatever paints with it
// follows a changed ink at its next repaint.
QColor settingsInk(double opacity) {
    return Palette::withOpacity(Palette::ink(), opacity);
}

// QLabel draws with WindowText, while edit-like widgets use Text; setting both roles makes the
// helper work for either.
void setSettingsTextColour(QWidget* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    label->setPalette(p);
}

// The caption under the folder row, naming the folder the library goes to by default.
QString folderCaptionText(const QString& defaultRoot) {
    return QStringLiteral(
               "Download folder is organized into: Series, Movies, and Working. The default location is ") +
           SettingsView::folderText(defaultRoot, QDir::homePath()) + u'.';
}

// The plain format is set before the text, so paths and version strings are shown literally even
// if they look like markup. The label has no parent yet; the layout it is added to gives it one.
QLabel* settingsPlainLabel(const QString& text, int pixelSize, QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(uiFont(pixelSize, weight));
    return label;
}

QPushButton* smallButton(const QString& text) {
    auto* button = new QPushButton(text);
    SmallButtonStyle::apply(button);
    return button;
}

// Passing the row to the constructor installs the layout on it. Margins start at zero, and a
// caller that wants some sets them afterwards, as the header and the folder row do.
QHBoxLayout* rowLayout(QWidget* row, int spacing) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A rounded rectangle in faint ink behind its children, with an optional black outline.
class RoundedBox : public QWidget {
public:
    RoundedBox(double fillOpacity, qreal radius, bool outline, QWidget* parent = nullptr)
        : QWidget(parent), m_fill(fillOpacity), m_radius(radius), m_outline(outline) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Only an outline, centred on the edge, needs the half-pixel inset; a bare fill (the 1 px
        // rule under the header) would lose its whole height to it.
        const QRectF box = m_outline ? QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5) : QRectF(rect());
        QPainterPath path;
        path.addRoundedRect(box, m_radius, m_radius);
        painter.fillPath(path, settingsInk(m_fill));
        if (m_outline) {
            // The painter still has its default empty brush, so drawPath() adds the outline
            // without filling the box a second time.
            painter.setPen(QPen(Palette::outline(), 1));
            painter.drawPath(path);
        }
    }

private:
    double m_fill;
    qreal m_radius;
    bool m_outline;
};

// The red is a fixed colour and not one from Palette, which is why refreshColours() has nothing to
// do for the dot.
class RedDot : public QWidget {
public:
    RedDot() { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 59, 48));
        painter.drawEllipse(QRectF(rect()));
    }
};

// Qt style sheets accept a whole-number alpha from 0 to 255, which is the range alpha() returns.
QString settingsRgba(const QColor& colour) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(colour.alpha());
}

// An invalid edge colour means no border. With a border, each padding gives up the border's one
// pixel so that the text stays where the caller asked: padX 8 and padY 5 become "4px 7px" plus 1
// px of border.
QString fieldStyle(double fillOpacity, int radius, const QColor& edge, int padX, int padY) {
    const QColor fill = settingsInk(fillOpacity);
    const QColor text = Palette::ink();
    const bool outline = edge.isValid();
    // Laid on the fill and the paper here: the style sheet draws a rounded border's sides and
    // corners separately, and a translucent colour comes out darker where they overlap.
    const QColor border = outline ? Palette::over(edge, Palette::over(fill, Palette::paper())) : QColor();
    // Each arg() fills the lowest placeholder still open, so the calls must keep the order of the
    // numbers. The border goes in as a finished text and must not contain a percent sign with a
    // digit, which a later arg() would replace.
    return QStringLiteral("QLineEdit { background-color: rgba(%1, %2, %3, %4); color: rgba(%5, %6, %7, 255); "
                          "border: %8; border-radius: %9px; padding: %10px %11px; }")
        .arg(fill.red())
        .arg(fill.green())
        .arg(fill.blue())
        .arg(fill.alpha())
        .arg(text.red())
        .arg(text.green())
        .arg(text.blue())
        .arg(outline ? QStringLiteral("1px solid ") + settingsRgba(border) : QStringLiteral("none"))
        .arg(radius)
        .arg(padY - (outline ? 1 : 0))
        .arg(padX - (outline ? 1 : 0));
}

// Whole numbers in the user's language, never grouped.
QLocale ratioLocale() {
    // Omitting concerns what is written, rejecting what is read. With both set, a grouped entry
    // such as "1,000" in an English locale fails to parse instead of being taken for a thousand.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

// Shows just the whole part, rounded down: 2.75 becomes "2". Infinity and NaN have no digits to
// show and give an empty text.
QString ratioText(double limit) {
    if (!std::isfinite(limit))
        return QString();
    const double whole = std::floor(limit);
    // Converting a double outside the range of qint64 is undefined, and that range ends near
    // 9.22e18. Larger values are therefore formatted as a double without decimals.
    if (whole >= -9.2e18 && whole <= 9.2e18)
        return ratioLocale().toString(qint64(whole));
    return ratioLocale().toString(whole, 'f', 0);
}

} // namespace

// --- small widgets -------------------------------------------------------------------------------

SettingsCheckbox::SettingsCheckbox(QColor accent, QWidget* parent) : QAbstractButton(parent), m_accent(accent) {
    // A checkable button flips itself before clicked() is emitted. The handlers in SettingsView
    // flip the stored setting as well, and refresh() then sets the box from the store.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(14, 14);
}

void SettingsCheckbox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool on = isChecked();
    // At the pixels of what it paints on, so that the box's 1 px sides stay whole at any scale.
    const QPixmap symbol = Symbols::tinted(on ? QStringLiteral("checkbox_on") : QStringLiteral("checkbox_off"),
                                           on ? m_accent : Palette::controlEdge(), size(),
                                           painter.device()->devicePixelRatioF());
    painter.drawPixmap(0, 0, symbol);
}

SettingsElidedLabel::SettingsElidedLabel(QWidget* parent)
    : ElidedLabel(QString(), uiFont(11), Palette::ink(), parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Eliding in the middle keeps both the start of a path and its last folder readable. The small
    // minimum width lets the label shrink instead of pushing the buttons beside it out of the row,
    // and the tooltip carries the text.
    setElideMode(Qt::ElideMiddle);
    setMinimumTextWidth(20);
    setTextAsToolTip(true);
}

// --- the view ------------------------------------------------------------------------------------

SettingsView::SettingsView(WatchlistStore* store, SettingsUpdates* updates, SettingsViewHooks hooks,
                           std::optional<QColor> brandPurple, QWidget* parent)
    : QWidget(parent), m_store(store), m_updates(updates), m_hooks(std::move(hooks)),
      m_purple(brandPurple.value_or(Palette::accentPurple())) {
    // Read once, and before buildStartup() uses it for the switch. Later refreshes show this kept
    // value; only setOpenAtLogin() updates it.
    m_openAtLogin = m_hooks.readLoginItem ? m_hooks.readLoginItem() : LoginItem::isEnabled();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* headerRow = new QWidget;
    auto* headerLayout = rowLayout(headerRow, 0);
    headerLayout->setContentsMargins(16, 13, 16, 13);
    m_header = settingsPlainLabel(QStringLiteral("Settings"), 13, QFont::Bold);
    headerLayout->addWidget(m_header);
    headerLayout->addStretch(1);
    outer->addWidget(headerRow);

    m_rule = new RoundedBox(0.07, 0, false);
    m_rule->setFixedHeight(1);
    outer->addWidget(m_rule);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The column takes the viewport's width, so captions wrap to it and the page grows only in
    // height. That is what makes it possible to do without a horizontal bar.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    StockStyle::scrollBars(m_scroll);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(24);

    // Puts a section in the column and in m_sections, where section() finds it by title and
    // refreshColours() reaches its heading. The order of the calls below is the order on the page.
    const auto addSection = [&](const QString& title, QWidget* content) {
        auto* section = new SettingsSection(title);
        section->contentLayout()->addWidget(content);
        m_sections.append(section);
        column->addWidget(section);
        return section;
    };
    addSection(QStringLiteral("Startup"), buildStartup());
    addSection(QStringLiteral("Downloads"), buildDownloads());
    addSection(QStringLiteral("Working Files"), buildWorkingFiles());
    addSection(QStringLiteral("Default Quality"), buildDefaultQuality());
    addSection(QStringLiteral("Feed Checking"), buildFeedChecking());
    addSection(QStringLiteral("Notifications"), buildNotifications());
    addSection(QStringLiteral("Seeding"), buildSeeding());
    addSection(QStringLiteral("Episode Data"), buildEpisodeData());
    // scrollToPendingUpdate() looks this section up by its title, so a changed title has to be
    // changed there too, or the scroll silently stops happening.
    addSection(QStringLiteral("Updates"), buildUpdates())->setObjectName(QStringLiteral("updates"));
    column->addStretch(1);

    m_scroll->setWidget(m_column);
    // Lets eventFilter() see the scroll area being shown, the moment at which a pending update is
    // scrolled into view.
    m_scroll->installEventFilter(this);
    outer->addWidget(m_scroll, 1);

    // Kept behind another tab, the view reads what changed once, when the tab comes back.
    auto* shown = new ShownRefresh(this, [this] { refresh(); });
    // Both signals go through one ShownRefresh instead of calling refresh() directly. Without a
    // store the page is still built, but its stored settings are not filled in.
    if (m_store) {
        connect(m_store, &WatchlistStore::settingsChanged, shown, &ShownRefresh::request);
        connect(m_store, &WatchlistStore::workingFolderSizeLabelChanged, shown, &ShownRefresh::request);
    }
    if (m_updates)
        connect(m_updates, &SettingsUpdates::changed, shown, &ShownRefresh::request);
    // Called directly, because the labels and fields created empty above need their values before
    // any signal has been sent.
    refresh();
}

SettingsView::~SettingsView() {
    // A field losing its focus while the view goes would commit into a half-destroyed view.
    m_ratioField->disconnect(this);
    m_keyField->disconnect(this);
}

// Compares the exact title and returns null when no section carries it, so callers have to check
// the result.
SettingsSection* SettingsView::section(const QString& title) const {
    for (SettingsSection* section : m_sections)
        if (section->title() == title)
            return section;
    return nullptr;
}

QWidget* SettingsView::buildStartup() {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_loginSwitch = new PlovikSwitch(QStringLiteral("Open at login"), m_openAtLogin,
                                     QStringLiteral("Runs quietly in the tray on login."), m_purple);
    // clicked() reports a press by the user, not a state set by code, so refresh() can move the
    // switch without writing the login item again.
    connect(m_loginSwitch, &QAbstractButton::clicked, this, [this](bool on) { setOpenAtLogin(on); });
    m_magnetSwitch = new PlovikSwitch(
        QStringLiteral("Window magnetization"), m_store && m_store->settings().windowMagnetization,
        QStringLiteral("The window clings to the panel — slide it along, or pull firmly to break it free."),
        m_purple);
    connect(m_magnetSwitch, &QAbstractButton::clicked, this, [this](bool on) { setWindowMagnetization(on); });
    layout->addWidget(m_loginSwitch);
    layout->addWidget(m_magnetSwitch);
    return body;
}

QWidget* SettingsView::buildDownloads() {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new FieldLabel(QStringLiteral("Root Folder")));

    m_folderRow = new RoundedBox(0.06, 7, true);
    auto* row = rowLayout(m_folderRow, 8);
    row->setContentsMargins(8, 8, 8, 8);
    m_folderLabel = new SettingsElidedLabel;
    m_revealButton = smallButton(QStringLiteral("Reveal"));
    m_chooseButton = smallButton(QStringLiteral("Choose…"));
    connect(m_revealButton, &QPushButton::clicked, this, &SettingsView::revealRootFolder);
    connect(m_chooseButton, &QPushButton::clicked, this, &SettingsView::chooseRootFolder);
    // Only the path label stretches. The buttons keep their own width, and a long path is elided
    // instead.
    row->addWidget(m_folderLabel, 1, Qt::AlignVCenter);
    row->addWidget(m_revealButton, 0, Qt::AlignVCenter);
    row->addWidget(m_chooseButton, 0, Qt::AlignVCenter);
    layout->addWidget(m_folderRow);

    // This text stands only until the first refresh with a store, which names the default folder
    // that the store itself uses.
    auto* caption = settingsPlainLabel(folderCaptionText(Paths::defaultRootFolder()), 10);
    caption->setWordWrap(true);
    m_folderCaption = caption;
    // m_captions is the list refreshColours() walks; a caption left out of it would not get the
    // secondary ink.
    m_captions.append(caption);
    layout->addWidget(caption);
    return body;
}

QWidget* SettingsView::buildWorkingFiles() {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    // Starts empty because the note names the working folder, which refresh() takes from the
    // engine or the store.
    m_workingNote = settingsPlainLabel(QString(), 10);
    m_workingNote->setWordWrap(true);
    m_captions.append(m_workingNote);
    layout->addWidget(m_workingNote);

    m_tidyRow = new QWidget;
    auto* tidy = rowLayout(m_tidyRow, 8);
    m_tidyButton = smallButton(QStringLiteral("Tidy Working Folder…"));
    connect(m_tidyButton, &QPushButton::clicked, this, &SettingsView::startWorkingTidy);
    m_sizeLabel = settingsPlainLabel(QString(), 10);
    tidy->addWidget(m_tidyButton, 0, Qt::AlignVCenter);
    tidy->addWidget(m_sizeLabel, 0, Qt::AlignVCenter);
    tidy->addStretch(1);
    // The row's show event triggers the measurement of the working folder. Building a page that is
    // never shown therefore does not start one.
    m_tidyRow->installEventFilter(this);
    layout->addWidget(m_tidyRow);

    auto* historyNote = settingsPlainLabel(
        QStringLiteral(
            "In order for Glimmerfen to track your download history it records for reference. Clearing "
            "Series data will cause any continuing series to reflect that it has downloaded nothing."),
        10);
    historyNote->setWordWrap(true);
    m_captions.append(historyNote);
    layout->addWidget(historyNote);

    auto* historyRow = new QWidget;
    auto* history = rowLayout(historyRow, 8);
    m_clearHistoryButton = smallButton(QStringLiteral("Clear History…"));
    connect(m_clearHistoryButton, &QPushButton::clicked, this, &SettingsView::confirmClearHistory);
    history->addWidget(m_clearHistoryButton);
    history->addStretch(1);
    layout->addWidget(historyRow);
    return body;
}

QWidget* SettingsView::buildDefaultQuality() {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* pills = new QWidget;
    auto* row = rowLayout(pills, 10);
    // refresh() pairs the pills with kQualities by index, so there must be one pill for each
    // quality, in the same order. The quality is captured by value because the loop variable is
    // gone by the time of a click.
    for (Quality quality : kQualities) {
        auto* pill = new PillButton(toString(quality), false, [this, quality] { setDefaultQuality(quality); });
        m_qualityPills.append(pill);
        row->addWidget(pill);
    }
    row->addStretch(1);
    layout->addWidget(pills);
    auto* caption = settingsPlainLabel(
        QStringLiteral("Applied to new series and movies — change individually on any row"), 10);
    caption->setWordWrap(true);
    m_captions.append(caption);
    layout->addWidget(caption);
    return body;
}

QWidget* SettingsView::buildFeedChecking() {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new FieldLabel(QStringLiteral("Check Interval")));
    auto* pills = new QWidget;
    auto* row = rowLayout(pills, 6);
    // The same index rule holds here: refresh() compares pill i with kIntervals[i], so the pills
    // must be appended in that order with none left out.
    for (int minutes : kIntervals) {
        auto* pill = new PillButton(intervalLabel(minutes), false, [this, minutes] { setCheckInterval(minutes); });
        m_intervalPills.append(pill);
        row->addWidget(pill);
    }
    row->addStretch(1);
    layout->addWidget(pills);
    auto* caption = settingsPlainLabel(
        QStringLiteral("How often Glimmerfen searches the torrent indexes for new episodes"), 10);
    caption->setWordWrap(true);
    m_captions.append(caption);
    layout->addWidget(caption);
    return body;
}

QWidget* SettingsView::buildNotifications() {
    auto* row = new QWidget;
    auto* layout = rowLayout(row, 10);
    m_soundBox = new SettingsCheckbox(m_purple);
    // The new state of the box is not passed on; the handler flips whatever the store holds.
    connect(m_soundBox, &QAbstractButton::clicked, this, &SettingsView::toggleNotificationSound);
    m_soundLabel = settingsPlainLabel(QStringLiteral("Play sound when complete"), 11, QFont::Medium);
    layout->addWidget(m_soundBox, 0, Qt::AlignVCenter);
    layout->addWidget(m_soundLabel, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

QWidget* SettingsView::buildSeeding() {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* caption =
        settingsPlainLabel(QStringLiteral("0 = stop sharing as soon as a download finishes (recommended).\n"
                                          "Higher = keep sharing until you’ve uploaded that ratio.\n"
                                          "Off = share indefinitely."),
                           10);
    caption->setWordWrap(true);
    m_captions.append(caption);
    layout->addWidget(caption);

    auto* row = new QWidget;
    auto* line = rowLayout(row, 10);
    m_seedBox = new SettingsCheckbox(m_purple);
    connect(m_seedBox, &QAbstractButton::clicked, this, &SettingsView::toggleSeedRatio);
    m_seedLabel = settingsPlainLabel(QStringLiteral("Stop seeding at ratio"), 11, QFont::Medium);
    m_ratioField = new QLineEdit;
    m_ratioField->setPlaceholderText(QStringLiteral("0"));
    m_ratioField->setFont(uiFont(12));
    m_ratioField->setFixedWidth(56);
    m_ratioField->setFrame(false);
    // The field owns the effect. refresh() casts graphicsEffect() to exactly this class without
    // checking, so any replacement has to be an opacity effect too.
    m_ratioField->setGraphicsEffect(new QGraphicsOpacityEffect(m_ratioField));
    // Emitted on Return and when the field loses focus. Text that is not a whole number, including
    // an empty field, changes nothing in the store and is replaced by the stored ratio.
    connect(m_ratioField, &QLineEdit::editingFinished, this, [this] {
        if (!commitSeedRatioText(m_ratioField->text()) && m_store)
            m_ratioField->setText(ratioText(m_store->settings().seedRatioLimit));
    });
    line->addWidget(m_seedBox, 0, Qt::AlignVCenter);
    line->addWidget(m_seedLabel, 0, Qt::AlignVCenter);
    line->addWidget(m_ratioField, 0, Qt::AlignVCenter);
    line->addStretch(1);
    layout->addWidget(row);
    return body;
}

QWidget* SettingsView::buildEpisodeData() {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new FieldLabel(QStringLiteral("TMDB API Key")));
    m_keyField = new QLineEdit;
    m_keyField->setEchoMode(QLineEdit::Password);
    m_keyField->setPlaceholderText(QStringLiteral("Paste your TMDB API key"));
    m_keyField->setFont(uiFont(11));
    m_keyField->setFrame(false);
    // Only the user's edits write; text set by the view itself does not.
    connect(m_keyField, &QLineEdit::textEdited, this, &SettingsView::setTMDBAPIKey);
    layout->addWidget(m_keyField);
    auto* caption = settingsPlainLabel(
        QStringLiteral("Free from themoviedb.org → Settings → API. Add Series and Add Movie "
                       "search TMDB with it, and it enables the episode list drawer on each "
                       "series."),
        10);
    caption->setWordWrap(true);
    m_captions.append(caption);
    layout->addWidget(caption);
    return body;
}

QWidget* SettingsView::buildUpdates() {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    // refresh() shows either this row or the plain check button, never both. The two buttons run
    // the same action.
    m_pendingRow = new QWidget;
    auto* pending = rowLayout(m_pendingRow, 8);
    m_redDot = new RedDot;
    m_pendingLabel = settingsPlainLabel(QString(), 11, QFont::DemiBold);
    // The program reports updates and installs none: the button checks again and says what it finds.
    m_installButton = smallButton(QStringLiteral("Check Again…"));
    connect(m_installButton, &QPushButton::clicked, this, &SettingsView::checkForUpdatesAction);
    pending->addWidget(m_redDot, 0, Qt::AlignVCenter);
    pending->addWidget(m_pendingLabel, 0, Qt::AlignVCenter);
    pending->addStretch(1);
    pending->addWidget(m_installButton, 0, Qt::AlignVCenter);
    layout->addWidget(m_pendingRow);

    auto* checkRow = new QWidget;
    auto* check = rowLayout(checkRow, 8);
    m_checkButton = smallButton(QStringLiteral("Check for Updates…"));
    connect(m_checkButton, &QPushButton::clicked, this, &SettingsView::checkForUpdatesAction);
    m_versionLabel = settingsPlainLabel(m_updates ? m_updates->versionText() : QString(), 10);
    check->addWidget(m_checkButton, 0, Qt::AlignVCenter);
    check->addWidget(m_versionLabel, 0, Qt::AlignVCenter);
    check->addStretch(1);
    layout->addWidget(checkRow);

    // A build without a feed says so where the switch would promise daily checks.
    const bool noFeed = m_updates && !m_updates->hasFeed();
    // The note under the switch is chosen here once and refresh() does not revisit it, so whether
    // the build has a feed must be settled before the view is created.
    m_autoUpdateSwitch = new PlovikSwitch(QStringLiteral("Check automatically"), m_updates && m_updates->automaticChecks(),
                                          noFeed ? QString::fromUtf8(kNoFeedNote)
                                                 : QStringLiteral("Looks for a new update once a day"),
                                          m_purple);
    // The bridge emits changed() after passing the value on, and the refresh that follows sets the
    // switch to what the updater then reports.
    connect(m_autoUpdateSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_updates)
            m_updates->setAutomaticChecks(on);
    });
    layout->addWidget(m_autoUpdateSwitch);
    return body;
}

// --- reading the state ---------------------------------------------------------------------------

void SettingsView::refresh() {
    // The theme is itself one of the settings, so any settings change may call for new colours.
    refreshColours();
    {
        // Setting the switch from code must not look like a choice by the user, so its signals are
        // held back within this block.
        const QSignalBlocker block(m_loginSwitch);
        m_loginSwitch->setOn(m_openAtLogin);
    }
    if (m_store) {
        const AppSettings& s = m_store->settings();
        {
            const QSignalBlocker block(m_magnetSwitch);
            m_magnetSwitch->setOn(s.windowMagnetization);
        }
        // The path shown comes from the store either way. When no folder was chosen it is marked
        // as the default and drawn in the secondary ink.
        m_folderLabel->setText(s.rootFolder ? folderText(m_store->rootFolder(), QDir::homePath())
                                            : QStringLiteral("Default — ") +
                                                  folderText(m_store->rootFolder(), QDir::homePath()));
        m_folderLabel->setColour(s.rootFolder ? settingsInk(0.7) : Palette::secondaryInk());
        m_folderCaption->setText(folderCaptionText(m_store->defaultRootFolder()));
        // Without an engine the folder is assumed to be "Working" below the root: a root of
        // /data/media gives /data/media/Working.
        const QString working = m_store->engine() ? m_store->engine()->downloadDir()
                                                  : QDir(m_store->rootFolder()).filePath(QStringLiteral("Working"));
        m_workingNote->setText(workingNote(working));
        m_sizeLabel->setText(m_store->workingFolderSizeLabel());
        // Selection is recomputed for every pill, which also clears the previous one. A stored
        // quality or interval that matches no entry leaves its whole row unselected.
        for (qsizetype i = 0; i < m_qualityPills.size(); ++i)
            m_qualityPills[i]->setSelected(kQualities[size_t(i)] == s.defaultQuality);
        for (qsizetype i = 0; i < m_intervalPills.size(); ++i)
            m_intervalPills[i]->setSelected(kIntervals[size_t(i)] == s.checkIntervalMinutes);
        // setChecked() can emit toggled() but not clicked(), and the handlers listen to clicked(),
        // so showing the stored value does not flip it again.
        m_soundBox->setChecked(s.notificationSoundEnabled);
        // Off is a choice, not a disabled control: the label keeps its ink.
        setSettingsTextColour(m_soundLabel, settingsInk(0.9));
        m_seedBox->setChecked(s.seedRatioEnabled);
        setSettingsTextColour(m_seedLabel, settingsInk(0.9));
        // Disabling blocks typing, and the effect on the next line fades the field to 0.4. The
        // limit stays visible and stored, ready for when the ratio is switched on again.
        m_ratioField->setEnabled(s.seedRatioEnabled);
        static_cast<QGraphicsOpacityEffect*>(m_ratioField->graphicsEffect())->setOpacity(s.seedRatioEnabled ? 1.0 : 0.4);
        // A field being edited keeps its text, or the cursor would jump.
        const QString ratio = ratioText(s.seedRatioLimit);
        // The comparison avoids a needless setText(), which would reset the cursor and the undo
        // history even for identical text.
        if (!m_ratioField->hasFocus() && m_ratioField->text() != ratio)
            m_ratioField->setText(ratio);
        if (!m_keyField->hasFocus() && m_keyField->text() != s.tmdbAPIKey)
            m_keyField->setText(s.tmdbAPIKey);
    }

    // A missing bridge counts as no pending version, which hides the update row and shows the
    // plain check button.
    const std::optional<QString> pending = m_updates ? m_updates->pendingVersion() : std::nullopt;
    m_pendingRow->setVisible(pending.has_value());
    m_pendingLabel->setText(pending ? QStringLiteral("Glimmerfen ") + *pending + QStringLiteral(" is available")
                                    : QString());
    m_checkButton->setVisible(!pending);
    if (m_updates)
        m_versionLabel->setText(m_updates->versionText());
    {
        const QSignalBlocker block(m_autoUpdateSwitch);
        m_autoUpdateSwitch->setOn(m_updates && m_updates->automaticChecks());
    }
    // The switch can be used only when the flag can be both read and set. Without a feed it is
    // therefore off and disabled together.
    m_autoUpdateSwitch->setEnabled(m_updates && m_updates->hasAutomaticChecks());
    m_checkButton->setEnabled(!m_updates || m_updates->hasFeed());
}

// The colours are copied into palettes and style sheets as fixed values, so a theme change reaches
// these widgets only by running this again.
void SettingsView::refreshColours() {
    setSettingsTextColour(m_header, Palette::ink());
    for (SettingsSection* section : std::as_const(m_sections))
        setSettingsTextColour(section->titleLabel(), Palette::ink());
    // The search covers all levels below the view, so a FieldLabel inside any section is found
    // without being kept in a list.
    for (FieldLabel* label : findChildren<FieldLabel*>())
        setSettingsTextColour(label, Palette::secondaryInk());
    for (QLabel* caption : std::as_const(m_captions))
        setSettingsTextColour(caption, Palette::secondaryInk());
    setSettingsTextColour(m_sizeLabel, Palette::secondaryInk());
    setSettingsTextColour(m_pendingLabel, Palette::ink());
    setSettingsTextColour(m_versionLabel, Palette::secondaryInk());
    // The style sheet holds the colours as plain numbers, so the whole text is built anew each
    // time.
    m_ratioField->setStyleSheet(fieldStyle(0.08, 6, Palette::controlEdge(), 8, 5));
    // The mask is a small bullet of the text's own size; the style's default is a heavy disc.
    m_keyField->setStyleSheet(fieldStyle(0.06, 7, Palette::outline(), 9, 8) +
                              QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    // The boxes and checkboxes ask for their colours while painting and need nothing but a
    // repaint.
    update();
}

// Reacts to show events of the two watched widgets and passes each event on, so neither widget
// loses any. The tidy row starts a measurement, the scroll area the jump to a pending update.
bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (watched == m_tidyRow && m_store)
            m_store->refreshWorkingFolderSize();
        else if (watched == m_scroll)
            scrollToPendingUpdate();
    }
    return QWidget::eventFilter(watched, event);
}

// --- the settings write and the controls ---------------------------------------------------------

void SettingsView::writeSettings(const std::function<void(AppSettings&)>& change) {
    if (!m_store)
        return;
    // The change is made on a full copy, so the store receives one finished value and the fields
    // the callback leaves alone keep what they held.
    AppSettings settings = m_store->settings();
    change(settings);
    m_store->setSettings(std::move(settings));
    // Has to follow setSettings(): the call takes no argument and can only save what the store
    // holds by then.
    m_store->saveSettings();
}

// Returns whether the write succeeded. A success is taken at its word; after a failure the actual
// state is read back.
bool SettingsView::setOpenAtLogin(bool enable) {
    const bool ok = m_hooks.writeLoginItem ? m_hooks.writeLoginItem(enable) : LoginItem::setEnabled(enable);
    // After a failure the switch shows what the desktop will really do.
    m_openAtLogin = ok ? enable : (m_hooks.readLoginItem ? m_hooks.readLoginItem() : LoginItem::isEnabled());
    // The click has already moved the switch, so after a failure it has to be put back here.
    // Blocking its signals keeps that from counting as another change.
    const QSignalBlocker block(m_loginSwitch);
    m_loginSwitch->setOn(m_openAtLogin);
    return ok;
}

void SettingsView::setWindowMagnetization(bool on) {
    writeSettings([on](AppSettings& s) { s.windowMagnetization = on; });
    // The stored setting alone does not reach the open window; the hook does that, when there is
    // one.
    if (m_hooks.setWindowMagnet)
        m_hooks.setWindowMagnet(on);
}

void SettingsView::setDefaultQuality(Quality quality) {
    writeSettings([quality](AppSettings& s) { s.defaultQuality = quality; });
}

void SettingsView::setCheckInterval(int minutes) {
    writeSettings([minutes](AppSettings& s) { s.checkIntervalMinutes = minutes; });
    // Restarted after the write, so that the new interval is already in the store when the
    // countdown begins again.
    if (m_store)
        m_store->restartCountdown();
}

void SettingsView::toggleNotificationSound() {
    writeSettings([](AppSettings& s) { s.notificationSoundEnabled = !s.notificationSoundEnabled; });
}

// Switching the ratio leaves the limit itself alone, so turning it off and on again brings back
// the same number.
void SettingsView::toggleSeedRatio() {
    writeSettings([](AppSettings& s) { s.seedRatioEnabled = !s.seedRatioEnabled; });
    pushSeedingToEngine();
}

void SettingsView::setSeedRatioLimit(qint64 value) {
    // Anything below 1 is stored as 0, so -3 becomes 0.0 while 4 becomes 4.0. A negative limit
    // never reaches the settings.
    writeSettings([value](AppSettings& s) { s.seedRatioLimit = value < 1 ? 0.0 : double(value); });
    pushSeedingToEngine();
}

// Returns false and stores nothing when the text is not a whole number. " 2 " is trimmed and
// stored as 2, whereas "1.5" is refused in an English locale and the old limit stays.
bool SettingsView::commitSeedRatioText(const QString& text) {
    bool ok = false;
    const qint64 value = ratioLocale().toLongLong(text.trimmed(), &ok);
    if (!ok)
        return false;
    setSeedRatioLimit(value);
    // Written back from the store because the accepted number may differ from the typed one: "-3"
    // parses, is stored as 0 and must then read "0". refresh() would not do this while the field
    // has focus.
    if (m_store)
        m_ratioField->setText(ratioText(m_store->settings().seedRatioLimit));
    return true;
}

void SettingsView::pushSeedingToEngine() {
    // The daemon's own limit stays off: the store stops seeding at the chosen ratio itself.
    if (m_store)
        m_store->pushSeedRatioToEngine(false, 0, 5);
}

// Connected to textEdited, so every edit is written and saved at once, exactly as typed and
// without trimming. Capturing by reference is enough because writeSettings() runs the callback
// before it returns.
void SettingsView::setTMDBAPIKey(const QString& text) {
    writeSettings([&text](AppSettings& s) { s.tmdbAPIKey = text; });
}

void SettingsView::revealRootFolder() {
    if (!m_store)
        return;
    const QString folder = m_store->rootFolder();
    QDir().mkpath(folder); // shown all the same when this fails
    // A hook takes the place of the desktop's own opener, and likewise of the session bus below.
    // The opener is copied first so that the hook itself survives the move.
    FolderOpener opener = m_hooks.openFolder;
    if (!opener)
        opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    revealInFileViewer(folder, std::move(opener), m_hooks.bus.value_or(QDBusConnection::sessionBus()));
}

void SettingsView::chooseRootFolder() {
    if (!m_store)
        return;
    const QString caption = QStringLiteral("Select the root folder where sorted series will be saved");
    const QString start = m_store->rootFolder();
    // Has to be tested first after the dialog: m_store is a member, and reading it through a
    // deleted view would be invalid.
    QPointer<SettingsView> self(this);
    std::optional<QString> chosen;
    if (m_hooks.chooseFolder) {
        chosen = m_hooks.chooseFolder(caption, start);
    } else {
        const QString folder = QFileDialog::getExistingDirectory(this, caption, start, QFileDialog::ShowDirsOnly);
        // An empty result means the dialog was cancelled. Leaving the optional unset makes that
        // look the same as a hook that returns nothing.
        if (!folder.isEmpty())
            chosen = folder;
    }
    // The dialog runs its own loop; the tab may have been closed meanwhile.
    if (!self || !m_store || !chosen || chosen->isEmpty())
        return;
    // cleanPath() drops trailing slashes and resolves dots, so "/data/media/" and
    // "/data/tv/../media" are both stored as "/data/media".
    m_store->setRootFolder(QUrl::fromLocalFile(QDir::cleanPath(*chosen)));
}

void SettingsView::checkForUpdatesAction() {
    if (m_updates)
        m_updates->checkForUpdates();
}

void SettingsView::scrollToPendingUpdate() {
    if (!m_updates || !m_updates->pendingVersion())
        return;
    // Waits one turn so that showing the page is finished first. With the view as context object,
    // the call is dropped if the view is destroyed before then.
    QTimer::singleShot(0, this, [this] {
        SettingsSection* updates = section(QStringLiteral("Updates"));
        if (!updates)
            return;
        // Wrapped captions settle their heights in a later layout pass; measure after it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Measured in the column's coordinates, which do not move with scrolling. The section's
        // lower edge is aligned with the viewport's: a bottom at 1400 and a viewport 430 high give
        // 970, and qBound() keeps the result within the bar's range.
        const int bottom = updates->mapTo(m_column, QPoint(0, updates->height())).y();
        QScrollBar* bar = m_scroll->verticalScrollBar();
        bar->setValue(qBound(bar->minimum(), bottom - m_scroll->viewport()->height(), bar->maximum()));
    });
}

// --- Working Files -------------------------------------------------------------------------------

void SettingsView::startWorkingTidy() {
    // The returned task is not kept. QCoro starts it at once and lets it run to its end without
    // the handle, so it may outlive this view.
    runWorkingTidy();
}

QCoro::Task<> SettingsView::runWorkingTidy() {
    // These guards live in the coroutine and survive the suspension, while the view may not. After
    // the co_await no member may be touched until self has been tested.
    QPointer<SettingsView> self(this);
    QPointer<WatchlistStore> store = m_store;
    if (!store)
        co_return;
    // Counts the plans being waited for, so two quick clicks make it 2. When the view is gone the
    // decrement is skipped, as the counter went with it.
    ++m_tidyPlansPending;
    const std::optional<WorkingTidyPlan> plan = co_await store->planWorkingTidy();
    if (!self)
        co_return;
    --m_tidyPlansPending;
    // The panel runs a modal loop; it starts from the event loop rather than inside this task.
    QTimer::singleShot(0, this, [this, plan] { confirmWorkingTidy(plan); });
}

void SettingsView::confirmWorkingTidy(const std::optional<WorkingTidyPlan>& plan) {
    const TidyPrompt prompt = tidyPrompt(plan);
    QPointer<SettingsView> self(this);
    const bool confirmed = TidyPanelView::presentModal(prompt.title, prompt.message, prompt.confirm,
                                                       QStringLiteral("Cancel"));
    // The panel's modal loop can end after the view was destroyed, so this comes before the first
    // use of a member.
    if (!self)
        return;
    // Only what the panel listed is removed, and only what is still a leftover then.
    if (confirmed && prompt.confirm && plan && m_store)
        m_store->tidyWorkingFolder(*plan);
    // Sent after a cancel and after an informing prompt as well, so it marks the end of the flow
    // and not that files were removed.
    Q_EMIT tidyFlowFinished();
}

void SettingsView::confirmClearHistory() {
    bool clear = false;
    // The callback writes to a local by reference. That holds because the panel is run and deleted
    // before this function returns.
    KeyablePanel* alert = makeClearHistoryAlert([&clear](bool confirmed) { clear = confirmed; });
    QPointer<SettingsView> self(this);
    TidyPanelView::runModal(alert);
    // The alert was made without a parent, so nobody else deletes it. It goes before the check on
    // the view, or an early return would leak it.
    delete alert;
    if (!self)
        return;
    if (clear && m_store)
        m_store->clearHistory();
}

// --- texts ---------------------------------------------------------------------------------------

QString SettingsView::intervalLabel(qint64 minutes) {
    // A full day is tested first, or it would read "24h". Hours are whole and drop the rest: 120
    // gives "2h", 90 gives "1h" and 30 gives "30m".
    if (minutes == 1440)
        return QStringLiteral("Daily");
    if (minutes > 59)
        return QString::number(minutes / 60) + u'h';
    return QString::number(minutes) + u'm';
}

QString SettingsView::tidyMessage(const WorkingTidyPlan& plan) {
    const qsizetype n = plan.items.size();
    QString message = QString::number(n) + QStringLiteral(" leftover item") +
                      (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" (") +
                      fileSizeText(plan.bytes) +
                      QStringLiteral(") don’t belong to anything Glimmerfen is downloading or sharing:\n\n");
    QStringList lines;
    // Lists at most five names, without their folders, to keep the panel short. Plans with fewer
    // items stop at their own length.
    for (qsizetype i = 0; i < qMin<qsizetype>(n, 5); ++i)
        lines.append(QStringLiteral("• ") + QFileInfo(plan.items.at(i).toLocalFile()).fileName());
    message += lines.join(u'\n');
    // The names above stop at five, so the remainder is n - 5: eight items end with "…and 3 more".
    if (n >= 6)
        message += QStringLiteral("\n…and ") + QString::number(n - 5) + QStringLiteral(" more");
    message += QStringLiteral("\n\nDownloads in progress, files being shared, and everything in Series and Movies "
                              "are not touched.");
    return message;
}

// Tells a missing plan, where the engine gave no answer, from an empty one, where there is nothing
// to remove. Both leave the confirm text unset, and confirmWorkingTidy() relies on that to remove
// nothing.
SettingsView::TidyPrompt SettingsView::tidyPrompt(const std::optional<WorkingTidyPlan>& plan) {
    if (!plan)
        return {QStringLiteral("Couldn’t check the Working folder"),
                QStringLiteral(
                    "The download engine isn’t responding, so nothing was changed. Try again in a moment."),
                std::nullopt};
    if (plan->items.isEmpty())
        return {QStringLiteral("Nothing to tidy"),
                QStringLiteral("Everything in the Working folder belongs to a download in progress or a file being "
                               "shared."),
                std::nullopt};
    return {QStringLiteral("Tidy Working Folder?"), tidyMessage(*plan), QStringLiteral("Tidy")};
}

QString SettingsView::folderText(const QString& path, const QString& home) {
    return ViewText::homeShortenedPath(path, home);
}

QString SettingsView::workingNote(const QString& workingFolder) {
    // The path is cleaned first because fileName() is empty after a trailing slash.
    // "/data/media/Working/" thus still yields "Working" and is shown as "/Working/".
    return QStringLiteral("Downloads are staged in the /") +
           QFileInfo(QDir::cleanPath(workingFolder)).fileName() +
           QStringLiteral(
               "/ folder until they are sorted, and files being shared stay there until sharing ends. "
               "You shouldn’t need to touch this.");
}

// "Cancel" comes first and answers Return and Escape; only "Clear History" clears.
KeyablePanel* SettingsView::makeClearHistoryAlert(std::function<void(bool)> onChoose, QWidget* parent) {
    // Without a parent the caller owns the returned panel and has to delete it, as
    // confirmClearHistory() does.
    KeyablePanel* alert = TidyPanelView::makePanel(
        QStringLiteral("Clear Download History?"),
        QStringLiteral(
            "This erases Glimmerfen’s memory of what’s already been downloaded. Any series you’re still "
            "monitoring will look like it has downloaded nothing, and may re-grab episodes you already "
            "have. Files already sorted into your Root Folder are not affected."),
        QStringLiteral("Clear History"), QStringLiteral("Cancel"), std::move(onChoose), parent);
    // The panel is expected to contain a TidyPanelView, and the result is used unchecked. The
    // object names set below make the two buttons findable by role.
    auto* view = alert->findChild<TidyPanelView*>();
    view->defaultButton()->setObjectName(QStringLiteral("cancelButton"));
    view->confirmButton()->setObjectName(QStringLiteral("clearHistoryButton"));
    return alert;
}
