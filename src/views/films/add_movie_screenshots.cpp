// Screenshot states of the add-film flow: the form, the results panel and the poster bubble,
// and the panels placed around a main window.
#include "views/films/add_movie_model.h"
#include "views/films/add_movie_panel_view.h"
#include "views/films/add_movie_results_panel_view.h"
#include "views/shared/add_flow_scene.h"
#include "views/shared/palette_colors.h"
#include "views/shared/screenshot_registry.h"
#include "views/shared/ui_font.h"

#include <QLabel>
#include <QPainter>

namespace {

using AddMovieScene = AddFlowShots::Scene<AddMovieModel, AddMoviePanelView>;

QJsonObject addMovieEntry(int id, const QString& title, const QString& date, const QString& overview,
                          const QString& poster = QString()) {
    return AddFlowShots::entry(id, QStringLiteral("title"), title, QStringLiteral("release_date"), date,
                               overview, poster);
}

// The reply has to be registered before this is called, because the wait ends only when the model
// reports a finished search.
void lookUp(AddMovieScene& s, const QString& name) {
    s.model->setName(name);
    s.model->findMovie();
    AddFlowPreview::waitFor([&] { return s.model->didSearch(); });
}

// The reply is registered under the bare text "eraserhead", while some states type it with spaces
// around it, so those states rely on the model trimming the name. The three films cover the row's
// variants: one with everything, one without a date and one without an overview.
void replyEraserhead(AddMovieScene& s) {
    s.preview->reply(
        QStringLiteral("/3/search/movie"), QStringLiteral("eraserhead"),
        AddFlowShots::searchReply(
            {addMovieEntry(985, QStringLiteral("Eraserhead"), QStringLiteral("1977-03-19"),
                           QStringLiteral("First above and then below the empty prairies, Henry Spencer "
                                          "tries to survive his industrial environment, his angry "
                                          "girlfriend, and the unbearable screams of his newly born "
                                          "mutant child."),
                           QStringLiteral("/eraserhead.jpg")),
             addMovieEntry(1004, QStringLiteral("Eraserhead Stories"), QString(),
                           QStringLiteral("Lynch on the making of his first feature.")),
             addMovieEntry(1005, QStringLiteral("Eraser"), QStringLiteral("1996-06-21"), QString())}));
}

QWidget* addMovieEmptyState(ScreenshotContext&) {
    AddMovieScene s;
    s.fit();
    return s.finish();
}

// No reply is registered and nothing waits for didSearch, so the form is pictured while the lookup
// is still pending.
QWidget* findingState(ScreenshotContext&) {
    AddMovieScene s;
    s.model->setName(QStringLiteral(" eraserhead "));
    s.model->findMovie(); // never answered
    s.fit();
    return s.finish();
}

QWidget* resultsState(ScreenshotContext&) {
    AddMovieScene s;
    replyEraserhead(s);
    lookUp(s, QStringLiteral(" eraserhead "));
    s.fit();
    // Below the form, left edges aligned, as on a tall screen.
    s.addResults<MovieResultsPanelView>(s.belowForm());
    return s.finish();
}

// The registered reply is an empty list, which counts as an answer. That leads to the no-match
// sentence, where a missing reply would leave the search running.
QWidget* addMovieNoMatchState(ScreenshotContext&) {
    AddMovieScene s;
    s.preview->reply(QStringLiteral("/3/search/movie"), QStringLiteral("Glimmer Lake"),
                     AddFlowShots::searchReply({}));
    lookUp(s, QStringLiteral("  Glimmer Lake "));
    s.fit();
    s.addResults<MovieResultsPanelView>(s.belowForm());
    return s.finish();
}

// Looks Eraserhead up and chooses it once the arming delay has passed.
void chooseEraserhead(AddMovieScene& s) {
    replyEraserhead(s);
    lookUp(s, QStringLiteral("eraserhead"));
    // A copy, so the film handed to chooseMatch stays valid even if choosing it empties the
    // model's own list.
    const auto matches = s.model->movieMatches();
    // One step of 1 is well above the model's pickArmingDelay of 0.35, counted from the moment the
    // matches were shown.
    s.preview->advanceClock(1);
    if (!matches.isEmpty())
        s.model->chooseMatch(matches.first());
    // Waits for the search to settle, so the picture does not depend on how far it had got.
    AddFlowPreview::waitFor([&] { return !s.model->isSearching(); });
}

QWidget* chosenState(ScreenshotContext&) {
    AddMovieScene s;
    chooseEraserhead(s);
    // The options are opened before fit, so the form is measured with them in it.
    s.model->setShowAdvanced(true);
    s.fit();
    s.addPoster(QStringLiteral("/eraserhead.jpg"));
    return s.finish();
}

// A stand-in for the main window the panels open beside.
class WindowMock : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the one-pixel outline on pixel centres and keeps it wholly
        // inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(Palette::withOpacity(Palette::ink(), 0.08));
        painter.setPen(QPen(Palette::withOpacity(Palette::ink(), 0.3), 1, Qt::DashLine));
        painter.drawRoundedRect(r, 12, 12);
        painter.setPen(Palette::quietInk());
        painter.setFont(uiFont(13, QFont::DemiBold));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Main window"));
    }
};

// The screen is the desk: panels are placed by the flow's own rules in y-up coordinates.
QPoint onDesk(const QRectF& screen, QPointF origin, QSize size) {
    // Turns a y-up origin, the bottom left corner, into Qt's top left one. With a screen 1000
    // high, an origin at y 460 and a height of 420 the result is 1000 - 460 - 420 = 120.
    return QPoint(int(origin.x()), int(screen.height() - origin.y() - size.height()));
}

// The form and its match list beside the main window, as a lookup leaves them: the poster bubble
// comes only with a chosen film, and choosing one closes the list.
QWidget* panelsState(ScreenshotContext&) {
    AddMovieScene s;
    replyEraserhead(s);
    lookUp(s, QStringLiteral("eraserhead"));
    const QRectF screen(0, 0, 1500, 1000);
    // The backdrop plays the whole screen here, so it needs the size that the placement rules are
    // given.
    s.backdrop->setFixedSize(screen.size().toSize());
    const QRect window(560, 120, 560, 420); // y down, on the desk
    auto* mock = new WindowMock(s.backdrop);
    mock->setGeometry(window);
    // Keeps the mock beneath the form, which is already a child of the scene when the mock is
    // created.
    mock->lower();
    mock->show();
    s.fit();
    const QSize formSize = s.form->size();
    // The same flip in the other direction: the window at y 120 with height 420 gets the y-up
    // origin 1000 - 120 - 420 = 460.
    const QRectF anchor(window.x(), screen.height() - window.y() - window.height(), window.width(),
                        window.height());
    const QPointF formOrigin = PanelPlacement::firstOrigin(QSizeF(formSize), anchor, screen);
    s.form->move(onDesk(screen, formOrigin, formSize));
    // The results panel is placed against the visible card, without the form's clear margins.
    // Using the whole widget would leave a gap as wide as those margins.
    const QRectF card = PanelPlacement::shownPart(QRectF(formOrigin, QSizeF(formSize)), AddFormPanel::kClearMargins);
    const QSize resultsSize(MatchesPanel::kWidth, MatchesPanel::kHeight);
    s.addResults<MovieResultsPanelView>(
        onDesk(screen, PanelPlacement::resultsOrigin(card, QSizeF(resultsSize), screen), resultsSize));
    // Returns the backdrop itself at its desk size, where the other states return what finish
    // gives.
    return s.backdrop;
}

// The lambda runs during static initialisation and registers the states without a call from
// elsewhere. The constant's value has no use of its own.
const int addMovieRegistered = [] {
    Screenshots::add(QStringLiteral("add-film-empty"), addMovieEmptyState);
    Screenshots::add(QStringLiteral("add-film-finding"), findingState);
    Screenshots::add(QStringLiteral("add-film-results"), resultsState);
    Screenshots::add(QStringLiteral("add-film-no-match"), addMovieNoMatchState);
    Screenshots::add(QStringLiteral("add-film-chosen"), chosenState);
    Screenshots::add(QStringLiteral("add-film-panels"), panelsState);
    return 0;
}();

} // namespace
