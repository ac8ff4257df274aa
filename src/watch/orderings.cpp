#include "watch/orderings.h"

#include "watch/watchlist_store.h"

#include <QCollator>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace {

// Spaces and tabs, not line breaks.
bool isBlank(QChar ch) {
    return ch == u'\t' || ch.category() == QChar::Separator_Space;
}

// Case-insensitive, digits by value, in the user's language. Without a language (the C locale,
// as under a bare environment) Qt's collator ignores the numeric mode: American English then.
QCollator nameCollator() {
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

} // namespace

QString WatchlistStore::sortKey(const Show& show) {
    static const QRegularExpression leadingThe(QStringLiteral("^the\\s+"), QRegularExpression::CaseInsensitiveOption |
                                                                                QRegularExpression::UseUnicodePropertiesOption);
    const QString& name = show.name;
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && isBlank(name[begin]))
        ++begin;
    while (end > begin && isBlank(name[end - 1]))
        --end;
    QString key = name.mid(begin, end - begin);
    const QRegularExpressionMatch match = leadingThe.match(key);
    if (match.hasMatch())
        key.remove(0, match.capturedLength());
    return key;
}

bool WatchlistStore::sortKey(const Show& a, const Show& b) {
    return nameCollator().compare(sortKey(a), sortKey(b)) < 0;
}

QList<qsizetype> WatchlistStore::nameOrder(const QList<Show>& shows) {
    QList<qsizetype> order(shows.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    if (shows.size() < 2)
        return order;
    // One collator and one key per series, not per comparison; and a series' key is kept from
    // one sort to the next, since a list refreshes on every change of any series.
    const QCollator collator = nameCollator();
    thread_local std::unordered_map<QString, QCollatorSortKey> known;
    thread_local QString knownLocale;
    if (const QString locale = collator.locale().name(); locale != knownLocale || known.size() > 20000) {
        known.clear();
        knownLocale = locale;
    }
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(shows.size()));
    for (const Show& show : shows) {
        auto found = known.find(show.name);
        if (found == known.end())
            found = known.emplace(show.name, collator.sortKey(sortKey(show))).first;
        keys.push_back(found->second);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&keys](qsizetype a, qsizetype b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
    return order;
}

void sortEpisodePairs(QList<EpisodeNumber>& pairs) {
    std::stable_sort(pairs.begin(), pairs.end(), [](const EpisodeNumber& a, const EpisodeNumber& b) {
        return a.season != b.season ? a.season < b.season : a.episode < b.episode;
    });
}

void sortResultsBySeeders(QList<SearchResult>& results) {
    std::stable_sort(results.begin(), results.end(),
                     [](const SearchResult& a, const SearchResult& b) { return a.seeders > b.seeders; });
}
