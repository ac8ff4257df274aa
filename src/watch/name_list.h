#pragma once

#include <QString>
#include <QStringList>

// "A, B, C and 4 more": the first `shown` names, then how many were left out.
inline QString nameList(const QStringList& names, qsizetype shown) {
    QString text = names.mid(0, shown).join(QStringLiteral(", "));
    if (names.size() > shown)
        text += QStringLiteral(" and %1 more").arg(names.size() - shown);
    return text;
}
