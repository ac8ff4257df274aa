#pragma once

#include "model/movie.h"
#include "model/show.h"

#include <QList>
#include <QUuid>

// Where the series or film with that id stands in the list; -1 when none.
template <class Item> qsizetype indexOfItem(const QList<Item>& items, const QUuid& id) {
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].id == id)
            return i;
    return -1;
}

inline qsizetype indexOfShow(const QList<Show>& shows, const QUuid& id) {
    return indexOfItem(shows, id);
}

inline qsizetype indexOfMovie(const QList<Movie>& movies, const QUuid& id) {
    return indexOfItem(movies, id);
}
