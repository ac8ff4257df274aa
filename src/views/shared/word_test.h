#pragma once

#include <QList>
#include <QString>

// Text comparisons of the add flows: a title is matched word by word after "squashing" both
// texts (lower case, letters, marks and numbers only, canonically composed).

// One text per Unicode scalar of the text, in order; a combining mark stands on its own.
QList<QString> scalarCharacters(const QString& text);
// Lower-cased, reduced to letters, marks and numbers, composed (NFC) for comparisons.
QString squashed(const QString& text);
// Whether the two texts squash to the same text.
bool sameSquashed(const QString& first, const QString& second);
// True when some word of `words` (split at U+0020 only, empty pieces dropped) is missing from
// the squashed title. A word that squashes to nothing counts as missing.
bool missesAnyWord(const QString& words, const QString& title);
