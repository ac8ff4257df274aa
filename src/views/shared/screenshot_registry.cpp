/*
 * Keeps a list of named screenshot factories and supplies what a picture needs: a store with a
 * fixed clock and idle periodic work, a plain backdrop, and popups held inside an ordinary widget.
 * Factories enter through add and are read back, sorted by name, through all. A context builds its
 * engine and store together at the first call of store, then hands out the same store.
 */
#include "views/shared/screenshot_registry.h"

#include "views/shared/arrow_popover.h"
#include "views/shared/poster_loader.h"

#include "engine/transmission_engine.h"
#include "views/shared/palette_colors.h"
#include "watch/watchlist_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {
// A local static is made at the first call, so add also works while other files' static objects
// are still being initialised, in whatever order that happens.
std::vector<Screenshots::State>& registry() {
    static std::vector<Screenshots::State> states;
    return states;
}
} // namespace

ScreenshotContext::ScreenshotContext(AppTheme theme) : m_theme(theme) {}

// The store was given a raw pointer to the engine, so it has to go first.
ScreenshotContext::~ScreenshotContext() {
    m_store.reset();
    m_engine.reset();
}

// A constant moment, so that what the store works out from its clock is the same on every run.
QDateTime ScreenshotContext::fixedNow() {
    return QDateTime(QDate(2026, 3, 14), QTime(18, 30), QTimeZone::utc());
}

QString ScreenshotContext::stateFolder() const {
    return m_dir.path() + QStringLiteral("/state");
}

WatchlistStore& ScreenshotContext::store() {
    if (!m_store) {
        // The screenshot program gives itself a temporary home, so the root folder reads
        // "~/Downloads/Glimmerfen" in every picture, as a user's default one does.
        const QString root = QDir::homePath() + QStringLiteral("/Downloads/Glimmerfen");
        QDir().mkpath(root);
        QDir().mkpath(stateFolder());
        // No resource folder: the supervisor finds no daemon and never starts one.
        m_engine = std::make_unique<TransmissionEngine>(m_dir.path() + QStringLiteral("/no-resources"), root,
                                                        stateFolder(), quint16(1), quint16(1));
        WatchlistStoreOptions options;
        options.stateFolder = stateFolder();
        options.defaultRootFolder = root;
        // The clock is fixed, and below it the intervals are a day long and the operations empty,
        // so no tick or poll alters the state while a picture is taken.
        options.clock = [] { return fixedNow(); };
        options.sources = TorrentIndexList{};
        options.tmdbBase = QStringLiteral("http://127.0.0.1:1");
        options.tvmazeBase = QStringLiteral("http://127.0.0.1:1");
        options.countdownInterval = std::chrono::hours(24);
        options.pollInterval = std::chrono::hours(24);
        options.operations.countdownTick = [] {};
        options.operations.pollDownloads = []() -> QCoro::Task<> { co_return; };
        options.operations.refreshCalendar = [](bool) {};
        options.operations.startCheckCycle = [](bool) {};
        m_store = std::make_unique<WatchlistStore>(m_engine.get(), std::move(options));
        // The settings are read, changed and written back whole, so that only the theme differs
        // from the store's own.
        AppSettings settings = m_store->settings();
        settings.theme = m_theme;
        m_store->setSettings(settings);
    }
    return *m_store;
}

namespace Screenshots {

int add(const QString& name, Factory factory) {
    registry().push_back(State{name, std::move(factory)});
    return int(registry().size());
}

// Sorts a copy, leaving the registry in the order of registration; states of equal name keep that
// order.
std::vector<State> all() {
    std::vector<State> states = registry();
    std::stable_sort(states.begin(), states.end(), [](const State& a, const State& b) { return a.name < b.name; });
    return states;
}

// The layout takes over the content, and the caller owns the backdrop. A width of 400 leaves the
// content 368 between the margins; the height stays free.
QWidget* stage(QWidget* content, int width) {
    auto* backdrop = new QWidget;
    backdrop->setAutoFillBackground(true);
    QPalette p = backdrop->palette();
    p.setColor(QPalette::Window, Palette::paper());
    backdrop->setPalette(p);
    auto* layout = new QVBoxLayout(backdrop);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content);
    backdrop->setFixedWidth(width);
    return backdrop;
}

PosterLoader* drawnPosters(const QString& path, const QImage& image) {
    auto* posters = new PosterLoader(QStringLiteral("http://127.0.0.1:1"));
    // The image is filed under the URL the loader itself makes for this path, so the path must be
    // one that yields a URL: the result is dereferenced unchecked.
    posters->remember(*posters->posterUrl(path), image);
    return posters;
}

void pinBelow(QWidget* stage, QWidget* popup, QWidget* anchor) {
    popup->setParent(stage);
    // As a plain child the popup is drawn as part of the stage instead of in a window of its own.
    // Changing parent and flags hides it, hence the show below.
    popup->setWindowFlags(Qt::Widget);
    popup->adjustSize();
    const QPoint below = anchor->mapTo(stage, QPoint(anchor->width() / 2, anchor->height()));
    // A popover that keeps clear of text beside its anchor drops as far as it does on screen.
    const auto* popover = qobject_cast<const ArrowPopover*>(popup);
    const int drop = popover ? popover->dropBelowAnchor() : 0;
    // Centred under the anchor but kept 4 from the stage's sides. With a stage of 300, a popup of
    // 200 and the anchor's centre at 30, the left edge would be -70 and becomes 4; the furthest
    // right it can go is 96. The popup must be at least 8 narrower than the stage.
    popup->move(std::clamp(below.x() - popup->width() / 2, 4, stage->width() - popup->width() - 4), below.y() + drop);
    popup->show();
    popup->raise();
}

QWidget* rowWithPopup(QWidget* row, QWidget* popup, QWidget* anchor, int width, int height) {
    auto* stage = new QWidget;
    stage->setFixedSize(width, height);
    stage->setAutoFillBackground(true);
    row->setParent(stage);
    row->setGeometry(10, 10, width - 20, row->sizeHint().height());
    // Shown and laid out before the popup is aimed, as the row is when the user opens it.
    stage->setAttribute(Qt::WA_DontShowOnScreen);
    stage->show();
    QCoreApplication::sendPostedEvents();
    // The row must have a layout. Activating it settles the anchor's position, which pinBelow
    // reads next.
    row->layout()->activate();
    pinBelow(stage, popup, anchor);
    return stage;
}

} // namespace Screenshots
