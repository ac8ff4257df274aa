#pragma once

#include "app/main_content_view.h"

class AddShowPresenter;
class AddMoviePresenter;

// The views the main window's tabs show, built with what the shell hands them.
namespace TabViews {
QWidget* movies(const TabContext& context);
QWidget* series(const TabContext& context);
QWidget* calendar(const TabContext& context);
QWidget* activity(const TabContext& context);
QWidget* settings(const TabContext& context);

// The application's one add-series flow and one add-film flow.
AddShowPresenter& addShowPresenter();
AddMoviePresenter& addMoviePresenter();
} // namespace TabViews
