#pragma once

// For the screenshot states of the add flows only: the form of one flow on a desk, with its
// results panel and poster bubble placed beside it as the presenter would.

#include "views/shared/add_flow_preview.h"
#include "views/shared/add_form_panel.h"
#include "views/shared/floating_panels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace AddFlowShots {

// A TMDB search answer holding the entries.
inline QByteArray searchReply(const QList<QJsonObject>& entries) {
    QJsonArray results;
    for (const QJsonObject& entry : entries)
        results.append(entry);
    return QJsonDocument(QJsonObject{{QStringLiteral("results"), results}}).toJson();
}

// One entry of a search answer; series and films name their title and date fields apart.
inline QJsonObject entry(int id, const QString& titleKey, const QString& title, const QString& dateKey,
                         const QString& date, const QString& overview, const QString& poster) {
    QJsonObject object{{QStringLiteral("id"), id},
                       {titleKey, title},
                       {dateKey, date},
                       {QStringLiteral("overview"), overview}};
    if (!poster.isEmpty())
        object.insert(QStringLiteral("poster_path"), poster);
    return object;
}

// The form at (16, 16) on a desk that takes its size from the panels once they are placed.
template <class Model, class Form> struct Scene {
    Scene() {
        backdrop = AddFlowPreview::desk();
        preview = new AddFlowPreview(backdrop);
        model = new Model(preview->store(), backdrop);
        form = new Form(model, backdrop);
        form->move(16, 16);
        // The program shows the form before anything is typed or chosen: the state is set on a
        // shown form, laid out as the user would see it.
        backdrop->setAttribute(Qt::WA_DontShowOnScreen);
        backdrop->resize(AddFormPanel::kWidth + 32, form->fittingHeight() + 32);
        form->resize(AddFormPanel::kWidth, form->fittingHeight());
        backdrop->show();
        QCoreApplication::processEvents();
    }

    // The form at its width and the height its content needs, as the flow sizes its panel after
    // each change.
    void fit() {
        QCoreApplication::processEvents();
        form->resize(AddFormPanel::kWidth, form->fittingHeight());
        QCoreApplication::processEvents();
        form->resize(AddFormPanel::kWidth, form->fittingHeight());
    }

    // A results panel of the flow with its top-left corner there.
    template <class Results> Results* addResults(QPoint topLeft) {
        auto* results = new Results(model, backdrop);
        results->setGeometry(QRect(topLeft, QSize(MatchesPanel::kWidth, MatchesPanel::kHeight)));
        results->show();
        return results;
    }
    // The gap right of what shows of the form (inside its clear margin), tops level.
    QPoint besideForm() const {
        const QMargins clear = AddFormPanel::kClearMargins;
        return QPoint(form->x() + AddFormPanel::kWidth - clear.right() + int(PanelPlacement::kGap),
                      form->y() + clear.top());
    }
    // The gap below what shows of the form, left edges level.
    QPoint belowForm() const {
        const QMargins clear = AddFormPanel::kClearMargins;
        return QPoint(form->x() + clear.left(),
                      form->y() + form->height() - clear.bottom() + int(PanelPlacement::kGap));
    }

    // The poster bubble of the image service's path at that place, once its image is in.
    PosterBubbleImage* addPosterImage(const QString& path, const QRect& geometry) {
        const auto url = preview->posters()->posterUrl(path, QStringLiteral("/t/p/w342"));
        if (!url)
            return nullptr;
        auto* poster = new PosterBubbleImage(*url, preview->posters(), backdrop);
        poster->setGeometry(geometry);
        poster->show();
        AddFlowPreview::waitFor([poster] { return poster->hasImage(); });
        return poster;
    }
    // The poster where the form stood, as tall as the form, and the form moved to its right.
    void addPoster(const QString& path) {
        const int width = PanelPlacement::posterWidth(form->height());
        if (!addPosterImage(path, QRect(form->pos(), QSize(width, form->height()))))
            return;
        form->move(form->x() + width + int(PanelPlacement::kGap), form->y());
    }

    QWidget* finish() { return AddFlowPreview::fitDesk(backdrop); }

    QWidget* backdrop = nullptr;
    AddFlowPreview* preview = nullptr;
    Model* model = nullptr;
    Form* form = nullptr;
};

} // namespace AddFlowShots
