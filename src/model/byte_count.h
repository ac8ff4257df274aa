#pragma once

#include <QLocale>
#include <QString>

// A byte count as a file size: 1000-based units with their short names, whole bytes and kilobytes,
// one decimal for megabytes and two above, trailing zeros dropped ("1 byte", "700 KB", "1.5 MB",
// "2 GB", "1.23 TB"); zero reads "Zero KB".
QString fileSizeText(qint64 bytes, const QLocale& locale = QLocale());
