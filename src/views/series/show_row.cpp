#include "views/series/show_row.h"

#include "views/series/series_widgets.h"
#include "views/shared/palette_colors.h"
#include "views/shared/poster_loader.h"
#include "views/shared/ui_font.h"
#include "watch/watchlist_store.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int kSidePad = 16;
constexpr int kPosterOverhang = 8;

QColor softRed() {
    return Palette::rgb(0.85, 0.45, 0.45);
}
QColor okGreen() {
    return Palette::rgb(0.45, 0.85, 0.55);
}
// The platform's red, as the stall footnote uses it.
QColor systemRed() {
    return QColor(255, 59, 48);
}

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    if (palette.color(QPalette::WindowText) == colour)
        return;
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

void setShown(QWidget* widget, bool shown) {
    if (widget->isVisibleTo(widget->parentWidget()) != shown)
        widget->setVisible(shown);
}

} // namespace

QColor ShowRow::accent() {
    return Palette::rgb(0.55, 0.35, 1.0);
}
QColor ShowRow::toggleOn() {
    return Palette::rgb(0.55, 0.75, 1.0);
}
QColor ShowRow::amber() {
    return Palette::rgb(0.95, 0.68, 0.3);
}

ShowRow::ShowRow(const Show& show, WatchlistStore& store, bool paused, bool isExpanded,
                 std::function<void()> onToggleExpand, PosterLoader* posters, QWidget* parent)
    : QWidget(parent), m_store(store), m_posters(posters ? posters : PosterLoader::shared()), m_show(show),
      m_paused(paused), m_expanded(isExpanded), m_onToggleExpand(std::move(onToggleExpand)) {
    setAttribute(Qt::WA_Hover);
    m_hoverAnimation.setDuration(120);
    m_hoverAnimation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hover = value.toReal();
        update();
    });

    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);

    m_header = new QHBoxLayout;
    m_header->setSpacing(12);
    m_stack->addLayout(m_header);

    m_poster = new PosterView(m_posters, this);
    m_header->addWidget(m_poster, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->setContentsMargins(0, kPosterOverhang, 0, kPosterOverhang);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    m_name = new QLabel(this);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setWordWrap(true);
    m_name->setFont(uiFont(12, QFont::Medium));
    m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    titleLine->addWidget(m_name, 0);
    m_badge = new CapsuleLabel(uiFont(8, QFont::DemiBold), QMargins(6, 2, 6, 2), this);
    titleLine->addWidget(m_badge, 0, Qt::AlignVCenter);
    titleLine->addStretch(1);
    column->addLayout(titleLine);
    m_status = new ElidedLabel(uiFont(10), this);
    m_sharing = new ElidedLabel(uiFont(10), this);
    m_stall = new ElidedLabel(uiFont(10), this);
    m_stall->setText(QStringLiteral("Possible stalled item in recents"));
    column->addWidget(m_status);
    column->addWidget(m_sharing);
    column->addWidget(m_stall);
    m_header->addLayout(column, 1);

    m_progressBox = new QWidget(this);
    auto* progressLayout = new QHBoxLayout(m_progressBox);
    progressLayout->setContentsMargins(kSidePad, 0, kSidePad, 9);
    m_progress = new ProgressStrip(m_progressBox);
    progressLayout->addWidget(m_progress);
    m_stack->addWidget(m_progressBox);

    apply();
}

ShowRow::~ShowRow() = default;

void ShowRow::setShow(const Show& show, bool paused, bool isExpanded) {
    m_show = show;
    m_paused = paused;
    m_expanded = isExpanded;
    apply();
}

void ShowRow::apply() {
    const QDateTime now = m_store.now();
    const auto pickIt = m_store.pendingQualityPicks().constFind(m_show.id);
    const std::optional<EpisodePick> pick =
        pickIt == m_store.pendingQualityPicks().cend() ? std::nullopt : std::optional<EpisodePick>(*pickIt);
    m_hasPick = pick.has_value();
    const bool downloading = m_show.status.state == ShowStatus::State::downloading;
    const QColor ink = Palette::ink();

    const int bottom = (downloading ? 7 : 11) - kPosterOverhang;
    const QMargins margins(kSidePad, 11 - kPosterOverhang, kSidePad, std::max(0, bottom));
    if (m_header->contentsMargins() != margins)
        m_header->setContentsMargins(margins);

    m_poster->setPoster(m_posters ? m_posters->posterUrl(m_show.posterPath) : std::nullopt, m_show.initials(),
                        posterFill(m_show.status.state), initialsColor(m_show.status.state));

    if (m_name->text() != m_show.name)
        m_name->setText(m_show.name);
    setTextColour(m_name, ink);

    const bool subscribed = isSubscribed(m_show);
    m_badge->setText(subscribed ? QStringLiteral("Subscribed") : QStringLiteral("Not subscribed"));
    m_badge->setColors(subscribed ? toggleOn() : Palette::withOpacity(ink, 0.45),
                       subscribed ? Palette::withOpacity(toggleOn(), 0.15) : Palette::withOpacity(ink, 0.07));
    const QString badgeTip = subscribed
        ? QStringLiteral("Following this series — new episodes are grabbed as they air")
        : QStringLiteral("Not following this series — nothing new will be grabbed. Use the switch to subscribe.");
    if (m_badge->toolTip() != badgeTip)
        m_badge->setToolTip(badgeTip);

    const std::optional<QString> status = statusText(m_show, pick, m_paused, now);
    m_status->setText(status.value_or(QString()));
    m_status->setColor(Palette::withOpacity(ink, 0.5));
    setShown(m_status, status.has_value());

    const std::optional<QString> sharing = m_store.sharingSummary(m_show.id);
    m_sharing->setText(sharing.value_or(QString()));
    m_sharing->setColor(ink);
    setShown(m_sharing, sharing.has_value());

    const bool stalled = downloading &&
        hasStalledDownload(m_show, m_store.historyRecords(m_show.id), m_store.settings().staleNudgeDays, now);
    m_stall->setColor(Palette::withOpacity(systemRed(), 0.8));
    setShown(m_stall, stalled);

    m_progress->setProgress(m_show.status.progress);
    setShown(m_progressBox, downloading);
    update();
}

QColor ShowRow::bubbleFill() const {
    if (m_paused)
        return Palette::withOpacity(Palette::ink(), 0.12 + (0.16 - 0.12) * m_hover);
    return Palette::withOpacity(statusTint(m_show, m_hasPick), 0.07 + (0.12 - 0.07) * m_hover);
}

void ShowRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = 1.25;
    const QRectF bubble = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QPainterPath path;
    path.addRoundedRect(bubble, kBubbleRadius, kBubbleRadius);
    painter.fillPath(path, bubbleFill());
    painter.strokePath(path, QPen(Palette::black(), stroke));
}

void ShowRow::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void ShowRow::leaveEvent(QEvent* event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

void ShowRow::setHovered(bool hovered) {
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_hoverAnimation.stop();
    m_hoverAnimation.setStartValue(m_hover);
    m_hoverAnimation.setEndValue(hovered ? 1.0 : 0.0);
    m_hoverAnimation.start();
}

std::optional<QString> ShowRow::statusText(const Show& show, const std::optional<EpisodePick>& pick, bool paused,
                                           const QDateTime& now) {
    using State = ShowStatus::State;
    const ShowStatus& s = show.status;
    const std::optional<QDateTime>& t = s.lastEventDate;
    if (pick)
        return QStringLiteral("No ") + toString(show.quality) + QStringLiteral(" release for ") + pick->episodeCode +
            QStringLiteral(" — choose a copy");
    if (t && s.state == State::sorted && t->secsTo(now) > 86400)
        return show.statusSummary(now);
    if (t && s.state == State::error && t->secsTo(now) > 3600)
        return show.statusSummary(now);
    switch (s.state) {
    case State::idle:
        return show.statusSummary(now);
    case State::found:
        return s.detail ? *s.detail : QStringLiteral("Download in progress");
    case State::downloading:
        return paused ? QStringLiteral("Paused — press Resume") : QStringLiteral("Download in progress");
    case State::sorted: {
        QString base;
        if (s.detail && !s.detail->isEmpty())
            base = *s.detail;
        else if (s.episode)
            base = QStringLiteral("Sorted ") + *s.episode;
        else
            base = QStringLiteral("Sorted");
        if (t)
            base += QStringLiteral(" · ") + relativeAge(*t, now);
        return base;
    }
    case State::error:
        return s.detail ? QStringLiteral("Error: ") + *s.detail : QStringLiteral("Error");
    }
    return std::nullopt;
}

QString ShowRow::relativeAge(const QDateTime& date, const QDateTime& now) {
    // Whole seconds, truncated toward zero.
    const qint64 n = date.msecsTo(now) / 1000;
    if (n < 60)
        return QStringLiteral("just now");
    if (n < 3600)
        return QString::number(n / 60) + QStringLiteral("m ago");
    if (n < 86400)
        return QString::number(n / 3600) + QStringLiteral("h ago");
    return QString::number(n / 86400) + QStringLiteral("d ago");
}

QColor ShowRow::statusTint(const Show& show, bool hasPick) {
    if (hasPick)
        return amber();
    switch (show.status.state) {
    case ShowStatus::State::idle:
    case ShowStatus::State::error:
        return softRed();
    case ShowStatus::State::found:
    case ShowStatus::State::downloading:
        return toggleOn();
    case ShowStatus::State::sorted:
        return okGreen();
    }
    return softRed();
}

QColor ShowRow::posterFill(ShowStatus::State state) {
    switch (state) {
    case ShowStatus::State::idle:
        return Palette::withOpacity(accent(), 0.18);
    case ShowStatus::State::found:
        return Palette::withOpacity(toggleOn(), 0.22);
    case ShowStatus::State::downloading:
        return Palette::withOpacity(accent(), 0.28);
    case ShowStatus::State::sorted:
        return Palette::withOpacity(okGreen(), 0.18);
    case ShowStatus::State::error:
        return Palette::withOpacity(Palette::rgb(0.85, 0.35, 0.35), 0.18);
    }
    return accent();
}

QColor ShowRow::initialsColor(ShowStatus::State state) {
    switch (state) {
    case ShowStatus::State::idle:
    case ShowStatus::State::downloading:
        return accent();
    case ShowStatus::State::found:
        return toggleOn();
    case ShowStatus::State::sorted:
        return okGreen();
    case ShowStatus::State::error:
        return softRed();
    }
    return accent();
}

bool ShowRow::hasStalledDownload(const Show& show, const QList<DownloadRecord>& records, qint64 staleNudgeDays,
                                 const QDateTime& now) {
    if (show.status.state != ShowStatus::State::downloading)
        return false;
    for (const DownloadRecord& record : records)
        if (record.showID == show.id && record.needsAttention(staleNudgeDays, now))
            return true;
    return false;
}
