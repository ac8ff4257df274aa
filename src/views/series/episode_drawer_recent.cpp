// The drawer's Recent tab: every history record of the series, with the actions of a running download.
#include "views/series/episode_drawer.h"

#include "model/activity_entry.h"
#include "model/stall_reason.h"
#include "platform/file_viewer.h"
#include "views/series/drawer_widgets.h"
#include "views/shared/arrow_popover.h"
#include "views/shared/palette_colors.h"
#include "views/shared/ui_font.h"
#include "watch/orderings.h"
#include "watch/watchlist_store.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The palette is copied, changed in one role and set back, so the widget keeps its other colours.
// QLabel draws plain text with WindowText.
void recentPaintText(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QLabel* recentTextLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Without this QLabel guesses the format, and an episode or title that looks like markup would
    // be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    recentPaintText(label, colour);
    return label;
}

} // namespace

// Builds both tab bodies once, stacked in the same layout. refreshContent then shows one and hides
// the other, so switching tabs creates no new bodies.
void EpisodeDrawer::buildTabs() {
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_recentBody = new QWidget(m_content);
    auto* recent = new QVBoxLayout(m_recentBody);
    recent->setContentsMargins(0, 0, 0, 0);
    recent->setSpacing(0);
    m_recentEmpty = new QWidget(m_recentBody);
    auto* empty = new QHBoxLayout(m_recentEmpty);
    empty->setContentsMargins(0, 6, 0, 6);
    empty->setSpacing(8);
    auto [spin, text] = statusLine(false,
                                   QStringLiteral("Nothing downloaded yet. The Recent list keeps a record of every "
                                                  "episode the app fetches — even after you move or delete the files."),
                                   m_recentEmpty);
    Q_UNUSED(spin);
    text->setWordWrap(true);
    empty->addWidget(text, 1);
    recent->addWidget(m_recentEmpty);
    // Rows get a layout of their own below the empty notice, so refreshRecent can take out and
    // re-add every row without disturbing m_recentEmpty.
    m_recentLayout = new QVBoxLayout;
    m_recentLayout->setSpacing(0);
    recent->addLayout(m_recentLayout);
    layout->addWidget(m_recentBody);

    m_switchPopover = new ArrowPopover(this);
    // When the user dismisses the popover its target is forgotten, otherwise the next refresh
    // would open it again. While refreshSwitchPopover itself hides or places it, m_placingPopover
    // is set and the target survives.
    connect(m_switchPopover, &ArrowPopover::closed, this, [this] {
        if (m_placingPopover)
            return;
        m_switchTargetID.reset();
    });

    m_episodesBody = new QWidget(m_content);
    layout->addWidget(m_episodesBody);
    buildEpisodesTab();
}

// Label colours are written into each widget's palette, so they don't follow a theme change by
// themselves; the refresh sets them anew.
void EpisodeDrawer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        refreshContent();
}

void EpisodeDrawer::refreshContent() {
    // A palette change can arrive before buildTabs has run, when there is nothing to refresh yet.
    if (!m_recentBody)
        return;
    // Visibility has to be set before refreshRecent, because that ends in refreshSwitchPopover,
    // which looks at the tab and at whether the row's tile is visible.
    m_recentBody->setVisible(m_tab == DrawerTab::recent);
    m_episodesBody->setVisible(m_tab == DrawerTab::episodes);
    refreshRecent();
    refreshEpisodes();
}

// --- Recent ---

QString EpisodeDrawer::peerText(qint64 peers) {
    return QString::number(peers) + (peers == 1 ? QStringLiteral(" peer") : QStringLiteral(" peers"));
}

// Counts whole days and drops the remainder: 47 hours are 169200 seconds, and 169200 / 86400 gives
// 1. A record that isn't stuck gives 0.
qint64 EpisodeDrawer::stuckDays(const DownloadRecord& record, const QDateTime& now) {
    if (!record.stuckSince)
        return 0;
    return record.stuckSince->secsTo(now) / 86400;
}

bool EpisodeDrawer::recordNeedsAttention(const DownloadRecord& record) const {
    return record.needsAttention(m_store.settings().staleNudgeDays, m_store.now());
}

// Joins up to two parts with a middle dot: the record's own stall text, then the days stuck, such
// as "stuck 8 days". With neither part the result is an empty string.
QString EpisodeDrawer::stallNote(const DownloadRecord& record) const {
    QStringList parts;
    if (const std::optional<QString> text = record.stallText())
        parts.append(*text);
    if (recordNeedsAttention(record)) {
        const qint64 days = stuckDays(record, m_store.now());
        parts.append(QStringLiteral("stuck ") + QString::number(days) +
                     (days == 1 ? QStringLiteral(" day") : QStringLiteral(" days")));
    }
    return parts.join(QStringLiteral(" · "));
}

// Attention is tested first, so a record that is merely waiting still turns to the warning colour
// once it needs attention. A record without a reason gets the warning colour too.
QColor EpisodeDrawer::stallNoteColour(const DownloadRecord& record) const {
    if (recordNeedsAttention(record))
        return Palette::warningText();
    const std::optional<StallReason> reason = record.stallReason();
    if (reason && isWaiting(*reason))
        return Palette::withOpacity(Palette::okText(), 0.9);
    return Palette::warningText();
}

QList<RecentRow*> EpisodeDrawer::recentRows() const {
    return m_recentOrder;
}

// An unknown id gives a null pointer, so callers must check.
RecentRow* EpisodeDrawer::recentRow(const QString& id) const {
    return m_recentRows.value(id);
}

// Matches rows to history records by id: rows whose record is gone are dropped, the others reused,
// and missing ones created. The layout is touched only when the resulting order differs from
// m_recentOrder.
void EpisodeDrawer::refreshRecent() {
    const QList<DownloadRecord> records = m_store.historyRecords(m_show.id);
    m_recentEmpty->setVisible(records.isEmpty());
    QSet<QString> present;
    for (const DownloadRecord& record : records)
        present.insert(record.id);
    for (auto it = m_recentRows.begin(); it != m_recentRows.end();) {
        if (!present.contains(it.key())) {
            // Removing a widget from a layout neither hides nor deletes it. It is hidden at once
            // because deleteLater waits for the event loop, and it leaves m_recentOrder so that no
            // pointer to it remains there.
            m_recentLayout->removeWidget(it.value());
            it.value()->hide();
            it.value()->deleteLater();
            m_recentOrder.removeOne(it.value());
            it = m_recentRows.erase(it);
        } else {
            ++it;
        }
    }
    QList<RecentRow*> order;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const DownloadRecord& record = records[i];
        RecentRow* row = m_recentRows.value(record.id);
        if (!row) {
            row = new RecentRow(*this, m_recentBody);
            m_recentRows.insert(record.id, row);
        }
        // The flag marks the last row of the list. It is passed on every refresh, since a reused
        // row may gain or lose that place.
        row->setRecord(record, record.id == records.last().id);
        order.append(row);
    }
    // std::equal: QList's own comparison hands memcmp a null pointer for empty lists.
    if (!std::equal(order.cbegin(), order.cend(), m_recentOrder.cbegin(), m_recentOrder.cend())) {
        // Rows keep their widgets (and an open popover its anchor); only their places change.
        for (RecentRow* row : order)
            m_recentLayout->removeWidget(row);
        for (RecentRow* row : order) {
            m_recentLayout->addWidget(row);
            row->show();
        }
        m_recentOrder = order;
    }
    refreshSwitchPopover();
}

// Brings the popover in line with m_switchTargetID: hides it, rebuilds its content or opens it.
// Repeated calls without a change do nothing.
void EpisodeDrawer::refreshSwitchPopover() {
    RecentRow* row = m_switchTargetID ? m_recentRows.value(*m_switchTargetID) : nullptr;
    const bool open = row && m_tab == DrawerTab::recent && row->switchTile->isVisibleTo(this);
    if (!open) {
        if (m_switchPopover->isVisible()) {
            // A closed signal sent while hiding must not clear the target, so that coming back to
            // the Recent tab opens the popover again.
            m_placingPopover = true;
            m_switchPopover->hide();
            m_placingPopover = false;
        }
        // A record that stopped downloading, or went away, closes its popover for good.
        if (m_switchTargetID && !row)
            m_switchTargetID.reset();
        return;
    }
    // findAlternates raises the version when a search starts and when its results arrive. Any
    // other refresh leaves the content alone, and with it the user's scroll position.
    if (m_switchShownVersion != m_switchContentVersion) {
        m_switchShownVersion = m_switchContentVersion;
        m_switchPopover->setContent(switchPopoverContent(row->record()));
        m_switchPopover->setPopoverWidth(kReleasePopoverWidth);
    }
    if (!m_switchPopover->isVisible()) {
        m_placingPopover = true;
        m_switchPopover->popUpBelow(row->switchTile);
        m_placingPopover = false;
    }
}

// Shows one of three bodies under the title: a spinner during the search, the releases found, or a
// line saying there are none. The widget is created without a parent and handed to the popover by
// the caller.
QWidget* EpisodeDrawer::switchPopoverContent(const DownloadRecord& record) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(recentTextLabel(QStringLiteral("Switch Release — ") + record.episode,
                                      uiFont(11, QFont::DemiBold), Palette::ink(), content));
    if (m_loadingAlternates) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(new DrawerSpinner(Palette::withOpacity(Palette::ink(), 0.6), content));
        line->addWidget(
            recentTextLabel(QStringLiteral("Searching…"), uiFont(10), Palette::quietInk(), content));
        line->addStretch(1);
        column->addLayout(line);
    } else if (!m_alternates.isEmpty()) {
        // The click handler runs long after this method returns, so it captures a copy instead of
        // the reference.
        const DownloadRecord target = record;
        // The list is already sorted by seeders, so the cut drops the entries at its end. With
        // fewer than kMaxListedReleases entries, mid returns them all.
        QScrollArea* scroll = releaseList(m_alternates.mid(0, kMaxListedReleases), content,
                                          [this, target](const SearchResult& release) { switchRelease(target, release); });
        column->addWidget(scroll);
    } else {
        column->addWidget(recentTextLabel(QStringLiteral("No other releases found for this episode."),
                                          uiFont(10), Palette::quietInk(), content));
    }
    return content;
}

// The record is taken by value because the coroutine still uses it after the wait, when a caller's
// reference could be gone.
QCoro::Task<> EpisodeDrawer::findAlternates(DownloadRecord record) {
    // Becomes null if the drawer is destroyed during the search; it is checked before any member
    // is touched again.
    QPointer<EpisodeDrawer> self(this);
    const quint64 token = ++m_alternatesToken;
    m_switchTargetID = record.id;
    m_loadingAlternates = true;
    m_alternates.clear();
    ++m_switchContentVersion;
    refreshContent();
    FeedChecker& checker = m_store.checker();
    QList<SearchResult> found = co_await checker.alternates(m_show, record.episode, std::nullopt);
    // Only the latest search answers, and only into its own record's popover.
    if (!self || self->m_alternatesToken != token)
        co_return;
    m_loadingAlternates = false;
    // Closing the popover during the search clears the target, and an empty optional never equals
    // an id, so the late results are dropped.
    if (m_switchTargetID != record.id)
        co_return;
    sortResultsBySeeders(found);
    m_alternates = found;
    ++m_switchContentVersion;
    refreshContent();
}

// The target is cleared before the refresh, which then finds no row for the popover and closes it.
void EpisodeDrawer::switchRelease(const DownloadRecord& record, const SearchResult& release) {
    m_store.switchEpisodeRelease(record, release, m_show.id);
    m_switchTargetID.reset();
    refreshContent();
}

void EpisodeDrawer::revealFiledFile(const DownloadRecord& record) {
    // The path comes from the history file: only an absolute one is shown, and only through the
    // file manager or by opening its folder, never by opening the file itself.
    if (!record.detail || !QDir::isAbsolutePath(*record.detail))
        return;
    const QString path = QDir::cleanPath(*record.detail);
    QString target;
    // A file that has been moved or deleted falls back to its parent folder; if that is gone too,
    // nothing happens.
    if (QFileInfo::exists(path))
        target = path;
    else if (QFileInfo(QFileInfo(path).absolutePath()).isDir())
        target = QFileInfo(path).absolutePath();
    else
        return;
    // The session bus is used unless m_revealBus holds another one.
    revealInFileViewer(
        target, [](const QUrl& folder) { return QDesktopServices::openUrl(folder); },
        m_revealBus.value_or(QDBusConnection::sessionBus()));
}

void EpisodeDrawer::removeRequest(const DownloadRecord& record) {
    m_store.log(QStringLiteral("Cancelled ") + record.showName + QLatin1Char(' ') + record.episode,
                ActivityEntry::Kind::check);
    m_store.cancelDownload(record.id, record.showID, record.episode, QStringLiteral("Cancelled"));
}

void EpisodeDrawer::snoozeRequest(const DownloadRecord& record) {
    m_store.snoozeStaleDownload(record.id);
}
