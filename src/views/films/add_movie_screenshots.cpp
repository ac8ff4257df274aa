// Screenshot states of the add-film flow: the form, the results panel and the poster bubble,
// and the three panels placed around a main window.
#include "views/films/add_movie_model.h"
#include "views/films/add_movie_panel_view.h"
#include "views/films/add_movie_results_panel_view.h"
#include "views/shared/add_flow_preview.h"
#include "views/shared/floating_panels.h"
#include "views/shared/palette_colors.h"
#include "views/shared/screenshot_registry.h"
#include "views/shared/ui_font.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>

namespace {

struct Scene {
    QWidget* backdrop = nullptr;
    AddFlowPreview* preview = nullptr;
    AddMovieModel* model = nullptr;
    AddMoviePanelView* form = nullptr;
};

QByteArray filmReply(const QList<QJsonObject>& entries) {
    QJsonArray results;
    for (const QJsonObject& entry : entries)
        results.append(entry);
    return QJsonDocument(QJsonObject{{QStringLiteral("results"), results}}).toJson();
}

QJsonObject entry(int id, const QString& title, const QString& date, const QString& overview,
                  const QString& poster = QString()) {
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("title"), title},
                       {QStringLiteral("release_date"), date}, {QStringLiteral("overview"), overview}};
    if (!poster.isEmpty())
        object.insert(QStringLiteral("poster_path"), poster);
    return object;
}

Scene scene() {
    Scene s;
    s.backdrop = AddFlowPreview::desk();
    s.preview = new AddFlowPreview(s.backdrop);
    s.model = new AddMovieModel(s.preview->store(), s.backdrop);
    s.form = new AddMoviePanelView(s.model, s.backdrop);
    s.form->move(16, 16);
    return s;
}

void fit(Scene& s) {
    s.form->resize(AddMoviePanelView::kWidth, s.form->fittingHeight());
}

void lookUp(Scene& s, const QString& name) {
    s.model->setName(name);
    s.model->findMovie();
    AddFlowPreview::waitFor([&] { return s.model->didSearch(); });
}

void replyEraserhead(Scene& s) {
    s.preview->reply(QStringLiteral("/3/search/movie"), QStringLiteral("eraserhead"),
                     filmReply({entry(985, QStringLiteral("Eraserhead"), QStringLiteral("1977-03-19"),
                                      QStringLiteral("First above and then below the empty prairies, Henry Spencer "
                                                     "tries to survive his industrial environment, his angry "
                                                     "girlfriend, and the unbearable screams of his newly born "
                                                     "mutant child."),
                                      QStringLiteral("/eraserhead.jpg")),
                                entry(1004, QStringLiteral("Eraserhead Stories"), QString(),
                                      QStringLiteral("Lynch on the making of his first feature.")),
                                entry(1005, QStringLiteral("Eraser"), QStringLiteral("1996-06-21"), QString())}));
}

QWidget* emptyState(ScreenshotContext&) {
    Scene s = scene();
    fit(s);
    return AddFlowPreview::fitDesk(s.backdrop);
}

QWidget* findingState(ScreenshotContext&) {
    Scene s = scene();
    s.model->setName(QStringLiteral(" eraserhead "));
    s.model->findMovie(); // never answered
    fit(s);
    return AddFlowPreview::fitDesk(s.backdrop);
}

QWidget* resultsState(ScreenshotContext&) {
    Scene s = scene();
    replyEraserhead(s);
    lookUp(s, QStringLiteral(" eraserhead "));
    fit(s);
    // Below the form, left edges aligned, as on a tall screen.
    auto* results = new MovieResultsPanelView(s.model, s.backdrop);
    results->setGeometry(s.form->x(), s.form->y() + s.form->height() + int(PanelPlacement::kGap),
                         MovieResultsPanelView::kWidth, MovieResultsPanelView::kHeight);
    return AddFlowPreview::fitDesk(s.backdrop);
}

QWidget* noMatchState(ScreenshotContext&) {
    Scene s = scene();
    s.preview->reply(QStringLiteral("/3/search/movie"), QStringLiteral("Glimmer Lake"), filmReply({}));
    lookUp(s, QStringLiteral("  Glimmer Lake "));
    fit(s);
    auto* results = new MovieResultsPanelView(s.model, s.backdrop);
    results->setGeometry(s.form->x(), s.form->y() + s.form->height() + int(PanelPlacement::kGap),
                         MovieResultsPanelView::kWidth, MovieResultsPanelView::kHeight);
    return AddFlowPreview::fitDesk(s.backdrop);
}

// Looks Eraserhead up and chooses it once the arming delay has passed.
void chooseEraserhead(Scene& s) {
    replyEraserhead(s);
    lookUp(s, QStringLiteral("eraserhead"));
    const auto matches = s.model->movieMatches();
    s.preview->advanceClock(1);
    if (!matches.isEmpty())
        s.model->chooseMatch(matches.first());
    AddFlowPreview::waitFor([&] { return !s.model->isSearching(); });
}

QWidget* chosenState(ScreenshotContext&) {
    Scene s = scene();
    chooseEraserhead(s);
    s.model->setShowAdvanced(true);
    fit(s);
    const auto url = s.preview->posters()->posterUrl(QStringLiteral("/eraserhead.jpg"), QStringLiteral("/t/p/w342"));
    const int width = PanelPlacement::posterWidth(s.form->height());
    auto* poster = new PosterBubbleImage(*url, s.preview->posters(), s.backdrop);
    poster->setGeometry(16, 16, width, s.form->height());
    s.form->move(16 + width + int(PanelPlacement::kGap), 16);
    AddFlowPreview::waitFor([&] { return poster->hasImage(); });
    return AddFlowPreview::fitDesk(s.backdrop);
}

// A stand-in for the main window the panels open beside.
class WindowMock : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(Palette::withOpacity(Palette::ink(), 0.08));
        painter.setPen(QPen(Palette::withOpacity(Palette::ink(), 0.3), 1, Qt::DashLine));
        painter.drawRoundedRect(r, 12, 12);
        painter.setPen(Palette::withOpacity(Palette::ink(), 0.35));
        painter.setFont(uiFont(13, QFont::DemiBold));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Main window"));
    }
};

// The screen is the desk: panels are placed by the flow's own rules in y-up coordinates.
QPoint onDesk(const QRectF& screen, QPointF origin, QSize size) {
    return QPoint(int(origin.x()), int(screen.height() - origin.y() - size.height()));
}

QWidget* panelsState(ScreenshotContext&) {
    Scene s = scene();
    chooseEraserhead(s);
    const QRectF screen(0, 0, 1500, 1000);
    s.backdrop->setFixedSize(screen.size().toSize());
    const QRect window(560, 120, 560, 420); // y down, on the desk
    auto* mock = new WindowMock(s.backdrop);
    mock->setGeometry(window);
    mock->lower();
    fit(s);
    const QSize formSize = s.form->size();
    const QRectF anchor(window.x(), screen.height() - window.y() - window.height(), window.width(), window.height());
    const QPointF formOrigin = PanelPlacement::firstOrigin(QSizeF(formSize), anchor, screen);
    s.form->move(onDesk(screen, formOrigin, formSize));
    const QRectF form(formOrigin, QSizeF(formSize));

    // A second lookup's list beside the chosen film, as the form keeps it while the user reads.
    s.model->findMovie();
    AddFlowPreview::waitFor([&] { return s.model->didSearch(); });
    auto* results = new MovieResultsPanelView(s.model, s.backdrop);
    const QSize resultsSize(MovieResultsPanelView::kWidth, MovieResultsPanelView::kHeight);
    results->setGeometry(QRect(onDesk(screen, PanelPlacement::resultsOrigin(form, QSizeF(resultsSize), screen), resultsSize),
                               resultsSize));
    const QSize posterSize(PanelPlacement::posterWidth(formSize.height()), formSize.height());
    const auto url = s.preview->posters()->posterUrl(QStringLiteral("/eraserhead.jpg"), QStringLiteral("/t/p/w342"));
    auto* poster = new PosterBubbleImage(*url, s.preview->posters(), s.backdrop);
    poster->setGeometry(QRect(onDesk(screen, PanelPlacement::posterOrigin(form, QSizeF(posterSize), screen), posterSize),
                              posterSize));
    AddFlowPreview::waitFor([&] { return poster->hasImage(); });
    return s.backdrop;
}

const int registered = [] {
    Screenshots::add(QStringLiteral("add-film-empty"), emptyState);
    Screenshots::add(QStringLiteral("add-film-finding"), findingState);
    Screenshots::add(QStringLiteral("add-film-results"), resultsState);
    Screenshots::add(QStringLiteral("add-film-no-match"), noMatchState);
    Screenshots::add(QStringLiteral("add-film-chosen"), chosenState);
    Screenshots::add(QStringLiteral("add-film-panels"), panelsState);
    return 0;
}();

} // namespace
