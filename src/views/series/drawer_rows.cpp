/*
 * Builds and fills the drawer's two kinds of row, one for a download record and one for an
 * episode. The constructors create every widget once, and setRecord or setEpisode then changes
 * only texts, colours and visibility, so a row can be given new data without being rebuilt. The
 * setters also keep a copy of what they were given, and a click hands that copy to the drawer. The
 * drawer supplies much of the wording and some colours in return; rows hold it by reference, so it
 * must outlive their use of it.
 */
#include "views/series/drawer_rows.h"

#include "views/series/drawer_widgets.h"
#include "views/series/episode_drawer.h"
#include "views/shared/action_tiles.h"
#include "views/shared/palette_colors.h"
#include "views/shared/ui_font.h"
#include "views/shared/view_text.h"
#include "watch/watchlist_store.h"
#include "model/date_text.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A label inside a button would take the button's text role and ignore the colour.
void drawerRowPaintText(QWidget* widget, const QColor& colour) {
    // This is a copy of the widget's palette: the change takes effect only once it is set back,
    // and the other colour roles keep their values.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
    widget->setForegroundRole(QPalette::WindowText);
}

// Plain text is forced because a label otherwise guesses the format, and a title containing
// something like <b> would be read as markup.
QLabel* drawerPlainLabel(QWidget* parent, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

QFont drawerMonoFont(int pixelSize, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The ink is read from the palette at each call, so a row picks up the current colour whenever it
// is filled again.
QColor drawerRowInk(double opacity) {
    return Palette::withOpacity(Palette::ink(), opacity);
}

// The padded episode row with its optional rounded outline.
class OutlineBox : public QWidget {
public:
    explicit OutlineBox(QWidget* parent) : QWidget(parent) {}
    // An invalid colour, the default, means no outline. This is a plain field, so whoever changes
    // it has to call update() as well.
    QColor outline;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!outline.isValid())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half of the 1.25 stroke falls on each side of the path, which is why the path is inset
        // by 0.625 left and right. In a box 200 wide it runs from 0.625 to 199.375, and the stroke
        // covers exactly 0 to 200 instead of being cut at the edges.
        QPen pen(outline, 1.25, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Rows stand edge to edge: a little air above and below keeps two outlined rows apart.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.625, kOutlineAir, -0.625, -kOutlineAir), 10, 10);
    }

public:
    // Measured to the middle of the stroke, so 2.0 - 0.625 = 1.375 stays clear on each side, and
    // two outlined boxes that touch show 2.75 between their outlines.
    static constexpr double kOutlineAir = 2.0;
};

} // namespace

ContentButton::ContentButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
}

// The button is as large as the widgets laid out in it. Before it has a layout the size is
// invalid, which tells a parent layout that there is no preference.
QSize ContentButton::sizeHint() const {
    return layout() ? layout()->sizeHint() : QSize();
}

// Lays out a text column beside the action tiles, with the separator below both. The widgets for
// every state are created here; setRecord chooses which of them show.
RecentRow::RecentRow(EpisodeDrawer& drawer, QWidget* parent) : QWidget(parent), m_drawer(drawer) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(5);
    outer->addLayout(row);
    // Added to the outer column rather than the padded row, so the line sits at the very bottom,
    // below the 8 pixels of padding.
    separator = new DrawerSeparator(this);
    outer->addWidget(separator);

    auto* info = new QVBoxLayout;
    info->setSpacing(5);
    row->addLayout(info, 1);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    code = drawerPlainLabel(this, drawerMonoFont(10, QFont::DemiBold));
    title = new MiddleElidedLabel(this);
    title->setFont(uiFont(10));
    rate = drawerPlainLabel(this, uiFont(9, QFont::Medium));
    error = drawerPlainLabel(this, uiFont(9, QFont::Medium));
    // Groups the sharing text and the Saved button, so that one setVisible in setRecord shows or
    // hides both.
    saved = new QWidget(this);
    auto* savedRow = new QHBoxLayout(saved);
    savedRow->setContentsMargins(0, 0, 0, 0);
    savedRow->setSpacing(8);
    sharing = drawerPlainLabel(saved, uiFont(9, QFont::Medium));
    savedButton = new ContentButton(saved);
    auto* badge = new QHBoxLayout(savedButton);
    badge->setContentsMargins(0, 0, 0, 0);
    badge->setSpacing(3);
    std::tie(savedIcon, savedText) =
        EpisodeDrawer::statusBadge(QStringLiteral("Saved"), QFont::DemiBold, 9, Palette::okText(), savedButton);
    // Inside a button a label would take the button text colour.
    savedText->setForegroundRole(QPalette::WindowText);
    // The icon and the text lie on top of the button. Letting mouse events pass through them gives
    // the button itself the hover and the click.
    savedIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    savedText->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge->addWidget(savedIcon);
    badge->addWidget(savedText);
    savedRow->addWidget(sharing);
    savedRow->addWidget(savedButton);
    header->addWidget(code);
    // The stretch gives the title whatever width the other labels leave, so it is the title that
    // is shortened when space runs out.
    header->addWidget(title, 1);
    header->addWidget(rate);
    header->addWidget(saved);
    header->addWidget(error);
    info->addLayout(header);

    percent = drawerPlainLabel(this, uiFont(9, QFont::Medium));
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    info->addWidget(percent);
    bar = new DrawerProgressBar(this);
    info->addWidget(bar);
    // Peer count and note share a container, so they appear and disappear as one line.
    peerLine = new QWidget(this);
    auto* peerRow = new QHBoxLayout(peerLine);
    peerRow->setContentsMargins(0, 0, 0, 0);
    // One space of the text between the peer count and the "· …" note.
    peerRow->setSpacing(QFontMetrics(uiFont(9)).horizontalAdvance(QLatin1Char(' ')));
    peers = drawerPlainLabel(peerLine, uiFont(9));
    note = drawerPlainLabel(peerLine, uiFont(9));
    peerRow->addWidget(peers);
    peerRow->addWidget(note);
    peerRow->addStretch(1);
    info->addWidget(peerLine);

    switchTile = new ActionTile(QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("Find an alternate request"), this);
    removeTile = new ActionTile(QStringLiteral("xmark.circle"), QStringLiteral("Remove request"), this);
    snoozeTile = new ActionTile(QStringLiteral("moon.zzz"), QStringLiteral("Snooze a week"), this);
    // The column is given the row's own spacing, 5, the same gap that separates it from the text.
    tiles = actionTileColumn({switchTile, removeTile, snoozeTile}, ActionTile::kSize.width(), row->spacing(), this);
    row->addWidget(tiles);

    // Each action takes the record as it is at the click.
    QObject::connect(switchTile, &QAbstractButton::clicked, this, [this] { m_drawer.findAlternates(m_record); });
    QObject::connect(removeTile, &QAbstractButton::clicked, this, [this] { m_drawer.removeRequest(m_record); });
    QObject::connect(snoozeTile, &QAbstractButton::clicked, this, [this] { m_drawer.snoozeRequest(m_record); });
    QObject::connect(savedButton, &QAbstractButton::clicked, this, [this] { m_drawer.revealFiledFile(m_record); });
}

// Can be called again with any record, whatever state the row showed before: each part's
// visibility is set anew, and parts that stay hidden may keep old text. The copy is stored first
// because the click handlers read m_record. last drops the separator under the final row.
void RecentRow::setRecord(const DownloadRecord& record, bool last) {
    m_record = record;
    const bool downloading = record.state == DownloadRecord::State::downloading;
    code->setText(record.episode);
    drawerRowPaintText(code, Palette::quietInk());
    title->setText(record.title);
    title->setColour(Palette::secondaryInk());

    rate->setVisible(downloading);
    // A rate under 1 leaves the label empty instead of showing a zero rate.
    rate->setText(record.rateBytes >= 1 ? ViewText::rateText(record.rateBytes) : QString());
    drawerRowPaintText(rate, Palette::quietInk());

    const bool sorted = record.state == DownloadRecord::State::sorted;
    saved->setVisible(sorted);
    if (sorted) {
        // Asked only for sorted records. No value hides the sharing label and leaves the Saved
        // button on its own.
        const std::optional<QString> share = m_drawer.store().sharingText(record);
        sharing->setVisible(share.has_value());
        sharing->setText(share.value_or(QString()));
        drawerRowPaintText(sharing, Palette::ink());
        // Tooltips guess their format just as labels do. Converting the detail keeps characters
        // such as < and & as they were written.
        savedButton->setToolTip(record.detail ? Qt::convertFromPlainText(*record.detail) : QString());
    }

    const bool failed = record.state == DownloadRecord::State::error;
    error->setVisible(failed);
    // The same detail field serves as the reason here and as the Saved tooltip above. Without one
    // the text reads "Error: failed".
    error->setText(QStringLiteral("Error: ") + (record.detail ? *record.detail : QStringLiteral("failed")));
    drawerRowPaintText(error, Palette::errorText());

    percent->setVisible(downloading);
    bar->setVisible(downloading);
    peerLine->setVisible(downloading);
    // The tiles show while the episode downloads; snooze among them only when it needs the user.
    tiles->setVisible(downloading);
    snoozeTile->setVisible(downloading && m_drawer.recordNeedsAttention(record));
    if (downloading) {
        // Rounded down, so that 100% appears only when the download is complete: 0.996 gives 99%.
        percent->setText(QString::number(qint64(std::floor(record.progress * 100))) + QLatin1Char('%'));
        drawerRowPaintText(percent, Palette::quietInk());
        bar->setProgress(record.progress);
        peers->setText(EpisodeDrawer::peerText(record.peers));
        drawerRowPaintText(peers, Palette::secondaryInk());
        // An empty stall note hides its label, which would otherwise show a lone "· " after the
        // peer count.
        const QString stall = m_drawer.stallNote(record);
        note->setVisible(!stall.isEmpty());
        note->setText(QStringLiteral("· ") + stall);
        drawerRowPaintText(note, m_drawer.stallNoteColour(record));
    }
    separator->setVisible(!last);
    separator->setColour(drawerRowInk(0.05));
}

// Everything but the separator goes into m_box, so the outline surrounds the episode's content and
// leaves the line below it outside.
EpisodeRow::EpisodeRow(EpisodeDrawer& drawer, QWidget* parent) : QWidget(parent), m_drawer(drawer) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_box = new OutlineBox(this);
    outer->addWidget(m_box);
    separator = new DrawerSeparator(this);
    outer->addWidget(separator);

    auto* row = new QHBoxLayout(m_box);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(10);
    code = drawerPlainLabel(m_box, drawerMonoFont(10, QFont::DemiBold));
    // A fixed width makes the titles of all rows start at the same place, whatever the length of
    // the code.
    code->setFixedWidth(52);
    row->addWidget(code);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    title = drawerPlainLabel(m_box, uiFont(11));
    // With the horizontal hint ignored, a long title does not widen the row or push the controls
    // at its end aside; it gets the width that is left.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    date = drawerPlainLabel(m_box, uiFont(9));
    column->addWidget(title);
    column->addWidget(date);
    row->addLayout(column, 1);

    gotIt = new QWidget(m_box);
    auto* badge = new QHBoxLayout(gotIt);
    badge->setContentsMargins(0, 0, 0, 0);
    badge->setSpacing(3);
    const QColor ok = Palette::withOpacity(Palette::okText(), 0.8);
    auto [icon, text] = EpisodeDrawer::statusBadge(QStringLiteral("Got it"), QFont::Medium, 10, ok, gotIt);
    badge->addWidget(icon);
    badge->addWidget(text);
    // The badge, this button and the Upcoming label share the end of the row, and setEpisode shows
    // one of the three.
    grabButton = new DrawerCapsule(m_box);
    upcoming = drawerPlainLabel(m_box, uiFont(9, QFont::Medium));
    upcoming->setText(QStringLiteral("Upcoming"));
    row->addWidget(gotIt);
    row->addWidget(grabButton);
    row->addWidget(upcoming);

    QObject::connect(grabButton, &QAbstractButton::clicked, this, [this] { m_drawer.grabControlClicked(m_episode); });
}

// The cast holds because the constructor puts an OutlineBox in m_box. The header can name only
// QWidget, as OutlineBox is local to this source file.
QColor EpisodeRow::outline() const {
    return static_cast<OutlineBox*>(m_box)->outline;
}

// Can be called again with another episode. The facts alone decide which control shows and how it
// looks; the episode gives the code, title and date.
void EpisodeRow::setEpisode(const TMDBClient::Episode& episode, const EpisodeFacts& facts, bool separatorBelow) {
    m_episode = episode;
    m_facts = facts;
    code->setText(episode.id());
    drawerRowPaintText(code, Palette::secondaryInk());
    title->setText(episode.name);
    drawerRowPaintText(title, facts.aired ? drawerRowInk(0.85) : Palette::secondaryInk());
    // Without an air date the label is hidden and may keep its old text, which is replaced before
    // it shows again.
    date->setVisible(episode.airDate.has_value());
    if (episode.airDate) {
        // TMDB's air dates are UTC days: the day shown is the same in every zone.
        const QString day = abbreviatedDate(episode.airDate->toUTC().date());
        date->setText((facts.aired ? QStringLiteral("Aired ") : QStringLiteral("Airs ")) + day);
    }
    drawerRowPaintText(date, Palette::secondaryInk());

    // These three conditions leave exactly one visible. An episode the user has shows "Got it"
    // even if it has not aired; otherwise aired gives the grab button and not aired gives
    // "Upcoming".
    gotIt->setVisible(facts.had);
    grabButton->setVisible(!facts.had && facts.aired);
    upcoming->setVisible(!facts.had && !facts.aired);
    drawerRowPaintText(upcoming, Palette::secondaryInk());
    // Asks whether the button would show if the row did. isVisible() would be false while the row
    // or its window is still hidden, and the button would then appear without its label and
    // colours.
    if (grabButton->isVisibleTo(this)) {
        const QColor purple = EpisodeDrawer::accent();
        const QColor amber = EpisodeDrawer::warningColour();
        const QString label = m_drawer.grabLabel(facts);
        // Several facts can be true at once, and the first match wins: an episode both busy and
        // offered gets the busy look, and one both offered and noneFound gets the offered one.
        if (facts.busy)
            grabButton->setLook(label, uiFont(10, QFont::DemiBold), Palette::accentText(),
                                Palette::withOpacity(purple, 0.14), true);
        else if (facts.offered)
            grabButton->setLook(label, uiFont(10, QFont::DemiBold), Palette::warningText(),
                                Palette::withOpacity(amber, 0.14));
        else if (facts.noneFound)
            grabButton->setLook(label, uiFont(9, QFont::Medium), Palette::errorText(), QColor());
        else
            grabButton->setLook(label, uiFont(10, QFont::DemiBold), Palette::accentText(),
                                Palette::withOpacity(purple, 0.14));
        // Disabled while busy, so that a second click cannot ask for the same episode again.
        grabButton->setEnabled(!facts.busy);
        grabButton->setToolTip(m_drawer.grabToolTip(episode.id(), facts));
    }
    auto* box = static_cast<OutlineBox*>(m_box);
    // The invalid colour also clears the outline left by an episode shown here earlier. update()
    // is needed because setting the field does not repaint.
    box->outline = facts.had ? Palette::withOpacity(EpisodeDrawer::okColor(), 0.55) : QColor();
    box->update();
    separator->setVisible(separatorBelow);
    separator->setColour(drawerRowInk(0.05));
}
