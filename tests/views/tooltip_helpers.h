#pragma once

#include <QString>
#include <QTextDocument>

// The text a tooltip puts on screen: Qt shows a tip that looks like markup as rich text and
// any other as it is.
inline QString shownToolTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// Outside texts that a tooltip must show unchanged.
#define GF_OUTSIDE_TOOLTIP_ROWS(column)                                                                \
    QTest::addColumn<QString>(column);                                                                 \
    QTest::newRow("ampersand") << QStringLiteral("Law & Order");                                      \
    QTest::newRow("tag") << QStringLiteral("<b>Bold</b> Move");                                       \
    QTest::newRow("quotes") << QStringLiteral("\"Quoted\" and 'Single'");                             \
    QTest::newRow("escaped already") << QStringLiteral("Tom &amp; Jerry &lt;i&gt;")
