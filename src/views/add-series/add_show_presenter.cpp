#include "views/add-series/add_show_presenter.h"

#include "views/add-series/add_show_model.h"
#include "views/add-series/add_show_panel_view.h"
#include "views/add-series/results_panel_view.h"
#include "views/shared/poster_loader.h"

#include <QEvent>
#include <QTimer>

MoveObserver::MoveObserver(QWidget* window, std::function<void()> onMove)
    : m_window(window), m_onMove(std::move(onMove)) {
    window->installEventFilter(this);
}

MoveObserver::~MoveObserver() {
    if (m_window)
        m_window->removeEventFilter(this);
}

bool MoveObserver::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Move && m_onMove)
        m_onMove();
    return QObject::eventFilter(watched, event);
}

namespace {

// Hands the panel over to the event loop for deletion; its code may be on the stack.
template <class T> void release(QPointer<T>& pointer) {
    if (T* object = pointer.data()) {
        if (auto* widget = qobject_cast<QWidget*>(object))
            widget->hide();
        object->deleteLater();
    }
    pointer.clear();
}

// A neighbour panel shows without taking the keyboard from the form.
void keepKeyboardAway(KeyPanel* panel) {
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
}

} // namespace

AddShowPresenter::AddShowPresenter(PosterLoader* posterLoader, QObject* parent)
    : QObject(parent), m_posterLoader(posterLoader ? posterLoader : PosterLoader::shared()) {}

AddShowPresenter::~AddShowPresenter() {
    close();
}

KeyPanel* AddShowPresenter::makePanel(QWidget* content, bool movable, int width, int height) {
    return FloatingPanels::makePanel(content, movable, width, height);
}

void AddShowPresenter::placePanel(QWidget* panel, const QWidget* anchor) {
    FloatingPanels::placePanel(panel, anchor);
}

std::function<void()> AddShowPresenter::callback(AddShowModel* model, void (AddShowPresenter::*operation)()) {
    QPointer<AddShowPresenter> self(this);
    QPointer<AddShowModel> flow(model);
    return [self, flow, operation] {
        // A model that was closed (or replaced) reaches nothing.
        if (self && flow && self->m_model == flow)
            invokeIfAlive(self, operation);
    };
}

void AddShowPresenter::present(WatchlistStore* store, QWidget* anchor) {
    close();
    auto* model = new AddShowModel(store);
    model->onFormSizeChange = callback(model, &AddShowPresenter::formSizeChanged);
    model->onResultsChange = callback(model, &AddShowPresenter::showResults);
    model->onClose = callback(model, &AddShowPresenter::close);
    m_model = model;

    auto* host = new AddShowPanelView(model);
    KeyPanel* panel = makePanel(host, true, kFormWidth, host->fittingHeight());
    m_addHost = host;
    m_addPanel = panel;
    placePanel(panel, anchor);
    observeMoves(panel);
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void AddShowPresenter::observeMoves(KeyPanel* panel) {
    QPointer<AddShowPresenter> self(this);
    // Qt windows do not follow one another: both neighbours are moved with the form.
    m_moveObserver = new MoveObserver(panel, [self] {
        if (!self)
            return;
        if (self->m_resultsPanel)
            self->placeResults();
        if (self->m_posterPanel)
            self->placePoster();
    });
}

void AddShowPresenter::close() {
    delete m_moveObserver.data();
    m_moveObserver.clear();
    release(m_resultsPanel);
    removePoster();
    release(m_addPanel);
    m_addHost.clear();
    release(m_model);
}

void AddShowPresenter::showResults() {
    if (!m_model)
        return;
    if (!m_model->didSearch()) {
        release(m_resultsPanel);
        return;
    }
    if (m_resultsPanel)
        return;
    auto* view = new ResultsPanelView(m_model);
    m_resultsPanel = makePanel(view, false, ResultsPanelView::kWidth, ResultsPanelView::kHeight);
    keepKeyboardAway(m_resultsPanel);
    placeResults();
    m_resultsPanel->show();
    m_resultsPanel->raise();
}

void AddShowPresenter::formSizeChanged() {
    if (!m_addPanel || !m_addHost)
        return;
    QPointer<KeyPanel> panel = m_addPanel;
    QPointer<AddShowPanelView> host = m_addHost;
    QPointer<AddShowPresenter> self(this);
    // After the form's change is in place, on a later turn of the event loop.
    QTimer::singleShot(0, this, [panel, host, self] {
        if (panel && host)
            fitFormToContent(panel, host, self);
    });
}

void AddShowPresenter::fitFormToContent(KeyPanel* panel, AddShowPanelView* host, AddShowPresenter* presenter) {
    const int height = host->fittingHeight();
    if (height <= 0)
        return;
    // Qt's y grows downward: the top edge is the frame's y and stays where it is.
    panel->setGeometry(panel->x(), panel->y(), kFormWidth, height);
    if (!presenter || presenter->m_addPanel != panel)
        return;
    if (presenter->m_resultsPanel)
        presenter->placeResults();
    presenter->updatePoster();
    if (presenter->m_posterPanel)
        presenter->placePoster();
}

void AddShowPresenter::placeResults() {
    if (m_addPanel && m_resultsPanel)
        FloatingPanels::placeResults(m_addPanel, m_resultsPanel);
}

void AddShowPresenter::placePoster() {
    if (m_addPanel && m_posterPanel)
        FloatingPanels::placePoster(m_addPanel, m_posterPanel);
}

void AddShowPresenter::updatePoster() {
    if (!m_model || !m_model->resolvedShow()) {
        removePoster();
        return;
    }
    if (!m_posterPanel)
        showPoster(*m_model->resolvedShow());
}

void AddShowPresenter::showPoster(const TMDBClient::SeriesResult& show) {
    if (!m_posterLoader || !show.posterPath)
        return;
    // Only a plain poster path becomes an address on the image service.
    const std::optional<QUrl> url = m_posterLoader->posterUrl(show.posterPath, QStringLiteral("/t/p/w342"));
    if (!url || !url->isValid() || !m_addPanel)
        return;
    const int height = m_addPanel->height();
    if (height <= 0)
        return;
    auto* image = new PosterBubbleImage(*url, m_posterLoader);
    m_posterPanel = makePanel(image, false, PanelPlacement::posterWidth(height), height);
    keepKeyboardAway(m_posterPanel);
    placePoster();
    m_posterPanel->show();
    m_posterPanel->raise();
}

void AddShowPresenter::removePoster() {
    release(m_posterPanel);
}
