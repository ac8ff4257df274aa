// Screenshot states of the add-series flow: the form, the match panel beside it and the poster.
#include "views/add-series/add_show_model.h"
#include "views/add-series/add_show_panel_view.h"
#include "views/add-series/results_panel_view.h"
#include "views/shared/add_flow_preview.h"
#include "views/shared/floating_panels.h"
#include "views/shared/screenshot_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

struct Scene {
    QWidget* backdrop = nullptr;
    AddFlowPreview* preview = nullptr;
    AddShowModel* model = nullptr;
    AddShowPanelView* form = nullptr;
};

QByteArray seriesReply(const QList<QJsonObject>& entries) {
    QJsonArray results;
    for (const QJsonObject& entry : entries)
        results.append(entry);
    return QJsonDocument(QJsonObject{{QStringLiteral("results"), results}}).toJson();
}

QJsonObject entry(int id, const QString& name, const QString& date, const QString& overview,
                  const QString& poster = QString()) {
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name},
                       {QStringLiteral("first_air_date"), date}, {QStringLiteral("overview"), overview}};
    if (!poster.isEmpty())
        object.insert(QStringLiteral("poster_path"), poster);
    return object;
}

// The form on a desk; the desk takes its size from the panels once they are placed.
Scene scene() {
    Scene s;
    s.backdrop = AddFlowPreview::desk();
    s.preview = new AddFlowPreview(s.backdrop);
    s.model = new AddShowModel(s.preview->store(), s.backdrop);
    s.form = new AddShowPanelView(s.model, s.backdrop);
    s.form->move(16, 16);
    return s;
}

QWidget* finish(Scene& s) {
    return AddFlowPreview::fitDesk(s.backdrop);
}

void fit(Scene& s) {
    s.form->resize(AddShowPanelView::kWidth, s.form->fittingHeight());
}

void findSeries(Scene& s, const QString& name) {
    s.model->setName(name);
    s.model->findSeries();
    AddFlowPreview::waitFor([&] { return s.model->didSearch(); });
}

void addResults(Scene& s) {
    auto* results = new ResultsPanelView(s.model, s.backdrop);
    results->setGeometry(s.form->x() + AddShowPanelView::kWidth + int(PanelPlacement::kGap), s.form->y(),
                         ResultsPanelView::kWidth, ResultsPanelView::kHeight);
}

void addPoster(Scene& s, const QString& path) {
    const auto url = s.preview->posters()->posterUrl(path, QStringLiteral("/t/p/w342"));
    if (!url)
        return;
    const int height = s.form->height();
    const int width = PanelPlacement::posterWidth(height);
    auto* poster = new PosterBubbleImage(*url, s.preview->posters(), s.backdrop);
    poster->setGeometry(s.form->x(), s.form->y(), width, height);
    s.form->move(s.form->x() + width + int(PanelPlacement::kGap), s.form->y());
    AddFlowPreview::waitFor([&] { return poster->hasImage(); });
}

TMDBClient::SeriesResult lost() {
    TMDBClient::SeriesResult result;
    result.id = 4607;
    result.name = QStringLiteral("Lost");
    result.firstAirYear = QStringLiteral("2004");
    result.posterPath = QStringLiteral("/lost.jpg");
    return result;
}

QWidget* emptyState(ScreenshotContext&) {
    Scene s = scene();
    fit(s);
    return finish(s);
}

QWidget* searchingState(ScreenshotContext&) {
    Scene s = scene();
    s.model->setName(QStringLiteral("Da Vinci's Inquest"));
    s.model->findSeries(); // never answered
    fit(s);
    return finish(s);
}

QWidget* matchesState(ScreenshotContext&) {
    Scene s = scene();
    s.preview->reply(QStringLiteral("/3/search/tv"), QStringLiteral("The Office"),
                     seriesReply({entry(2316, QStringLiteral("The Office"), QStringLiteral("2005-03-24"),
                                        QStringLiteral("The everyday lives of office employees in the Scranton, "
                                                       "Pennsylvania branch of the fictional Dunder Mifflin Paper "
                                                       "Company, told as a documentary by a film crew that never "
                                                       "seems to leave.")),
                                  entry(2996, QStringLiteral("The Office"), QStringLiteral("2001-07-09"),
                                        QStringLiteral("A mockumentary about life in a mid-sized suboffice paper "
                                                       "merchants in a bleak British industrial town.")),
                                  entry(45060, QStringLiteral("The Office: Behind the Desk"), QString(), QString())}));
    findSeries(s, QStringLiteral("The Office"));
    fit(s);
    addResults(s);
    return finish(s);
}

QWidget* noMatchState(ScreenshotContext&) {
    Scene s = scene();
    s.preview->reply(QStringLiteral("/3/search/tv"), QStringLiteral("Glimmer Lake"), seriesReply({}));
    findSeries(s, QStringLiteral("  Glimmer Lake  "));
    fit(s);
    addResults(s);
    return finish(s);
}

Scene resolvedScene() {
    Scene s = scene();
    s.model->setName(QStringLiteral("lost"));
    s.model->setResolvedShow(lost());
    return s;
}

QWidget* resolvedState(ScreenshotContext&) {
    Scene s = resolvedScene();
    s.model->setShowAdvanced(true);
    fit(s);
    addPoster(s, QStringLiteral("/lost.jpg"));
    return finish(s);
}

QWidget* pullState(ScreenshotContext&) {
    Scene s = resolvedScene();
    s.model->setPullEntireSeason(true);
    s.model->setSeasonText(QStringLiteral("2"));
    fit(s);
    addPoster(s, QStringLiteral("/lost.jpg"));
    return finish(s);
}

QWidget* missingSeasonState(ScreenshotContext&) {
    Scene s = resolvedScene();
    s.model->setShowAdvanced(true);
    s.model->setPullEntireSeason(true);
    fit(s);
    addPoster(s, QStringLiteral("/lost.jpg"));
    return finish(s);
}

const int registered = [] {
    Screenshots::add(QStringLiteral("add-series-empty"), emptyState);
    Screenshots::add(QStringLiteral("add-series-searching"), searchingState);
    Screenshots::add(QStringLiteral("add-series-matches"), matchesState);
    Screenshots::add(QStringLiteral("add-series-nomatch"), noMatchState);
    Screenshots::add(QStringLiteral("add-series-resolved"), resolvedState);
    Screenshots::add(QStringLiteral("add-series-pull"), pullState);
    Screenshots::add(QStringLiteral("add-series-missing-season"), missingSeasonState);
    return 0;
}();

} // namespace
