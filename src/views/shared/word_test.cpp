/*
 * Compares texts after reducing them to one common form, so that case, punctuation and spacing do
 * not count.
 */
#include "views/shared/word_test.h"

#include "search/release_name.h"

QList<QString> scalarCharacters(const QString& text) {
    QList<QString> characters;
    for (char32_t scalar : text.toUcs4())
        characters.append(QString::fromUcs4(&scalar, 1));
    return characters;
}

QString squashed(const QString& text) {
    return scalarCharacters(alphanumericsOnly(text.toLower())).join(QString()).normalized(QString::NormalizationForm_C);
}

bool sameSquashed(const QString& first, const QString& second) {
    return squashed(first) == squashed(second);
}

bool missesAnyWord(const QString& words, const QString& title) {
    // The squashed title has no spaces, so a word may match across two title words: "eno" is found
    // in "The Node". Empty words miss nothing.
    const QString squashedTitle = squashed(title);
    for (const QString& piece : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString word = squashed(piece);
        if (word.isEmpty() || !squashedTitle.contains(word))
            return true;
    }
    return false;
}
