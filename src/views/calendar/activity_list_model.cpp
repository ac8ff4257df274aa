/*
 * Shows the activity log as a list grouped by day, with a model that holds the rows and a delegate
 * that measures and paints them. New entries are merged into the existing rows where possible, so
 * the view hears of small changes instead of a reset. A day header is no row of its own: it is
 * drawn in the top of the row that starts the day, so that row is taller. Measuring and painting
 * share the same layout function, and their widths must agree or the text would not fit its row.
 */
#include "views/calendar/activity_list_model.h"

#include "views/calendar/calendar_widgets.h"
#include "views/shared/palette_colors.h"
#include "views/shared/view_text.h"

#include <QFontDatabase>
#include <QListView>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace {

constexpr int insetX = 16;
constexpr int insetY = 6;
constexpr int timeColumn = 62;
constexpr int dotSize = 5;
constexpr int dotGap = 9;
// Where the message starts: 16 + 62 + 5 + 9 = 92 pixels from the row's left edge.
constexpr int messageLeft = insetX + timeColumn + dotSize + dotGap;

QFont messageFont() {
    return CalendarStyle::font(11);
}

QFont timeFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    return font;
}

QFont headerFont() {
    QFont font = CalendarStyle::font(9, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    return font;
}

int messageWidth(int rowWidth) {
    // A row of 400 leaves 400 - 92 - 16 = 292 for the text. Below a row width of 148 the floor of
    // 40 applies, which keeps the width positive before the list has a real size.
    return std::max(40, rowWidth - messageLeft - insetX);
}

// Lays the message out in lines of the given width, a path after one of its "/" rather than
// inside a folder name, and inside a word only where the word alone is wider than the line.
// Returns the height.
qreal layOut(QTextLayout& layout, const QString& text, int width, QList<qsizetype>* origins = nullptr) {
    QString shown = ViewText::pathsBreakingAfterSlashes(text, origins);
    // A text layout holds a single paragraph, so line feeds become line separators. One character
    // replaces one, which keeps the origins valid.
    shown.replace(u'\n', QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(messageFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width comes first: it decides how much text the line takes, and so its height.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

} // namespace

QColor ActivityRow::dotColor(ActivityEntry::Kind kind) {
    switch (kind) {
    case ActivityEntry::Kind::check:
        return CalendarStyle::ink(0.2);
    case ActivityEntry::Kind::found:
        return Palette::rgb(0.55, 0.75, 1.0);
    case ActivityEntry::Kind::downloaded:
        return Palette::rgb(0.55, 0.35, 1.0);
    case ActivityEntry::Kind::sorted:
        return Palette::rgb(0.45, 0.85, 0.55);
    case ActivityEntry::Kind::error:
        return Palette::rgb(0.85, 0.42, 0.42);
    }
    // Reached only by a value outside the listed kinds. With no default label, a compiler can warn
    // about a kind added to the enum but not here.
    return CalendarStyle::ink(0.2);
}

QColor ActivityRow::messageColor(ActivityEntry::Kind kind) {
    switch (kind) {
    case ActivityEntry::Kind::check:
        return Palette::secondaryInk();
    case ActivityEntry::Kind::found:
    case ActivityEntry::Kind::downloaded:
        return CalendarStyle::ink(0.88);
    case ActivityEntry::Kind::sorted:
        return CalendarStyle::ink(0.75);
    case ActivityEntry::Kind::error:
        return Palette::errorText();
    }
    return Palette::secondaryInk();
}

// --- the model ---

int ActivityListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ActivityListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ActivityRow& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.displayMessage;
    case sectionStartRole:
        return startsSection(index.row());
    case dayRole:
        return row.day;
    case timeRole:
        return row.timeText;
    case kindRole:
        return int(row.entry.kind);
    default:
        return {};
    }
}

bool ActivityListModel::startsSection(int index) const {
    // The first test also keeps the second from reading the row before the first.
    return index == 0 || m_rows.at(index).day != m_rows.at(index - 1).day;
}

// Expects the newest entries in front. Old rows c, b, a and entries e, d, c, b give fresh = 2 and
// kept = 2: a is removed from the end, then e and d are inserted on top. Anything that does not
// fit this pattern rebuilds the whole list.
void ActivityListModel::setEntries(const QList<ActivityEntry>& entries,
                                   const std::function<ActivityRow(const ActivityEntry&)>& makeRow) {
    auto rebuild = [&] {
        QList<ActivityRow> rows;
        rows.reserve(entries.size());
        for (const ActivityEntry& entry : entries)
            rows.append(makeRow(entry));
        resetRows(std::move(rows));
    };
    if (m_rows.isEmpty() || entries.isEmpty()) {
        // Two empty lists mean no change, so no reset is signalled.
        if (!m_rows.isEmpty() || !entries.isEmpty())
            rebuild();
        return;
    }
    // Where the current first row now stands; what lies before it is new.
    const QUuid firstID = m_rows.first().entry.id;
    qsizetype fresh = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).id == firstID) {
            fresh = i;
            break;
        }
    }
    if (fresh < 0) {
        rebuild();
        return;
    }
    const qsizetype kept = std::min(m_rows.size(), entries.size() - fresh);
    for (qsizetype i = 0; i < kept; ++i) {
        // Compares whole entries, not just ids: an entry that changed in place, or a different
        // order, leads to a rebuild.
        if (!(entries.at(fresh + i) == m_rows.at(i).entry)) {
            rebuild();
            return;
        }
    }
    // Removal runs before the insertion, while row numbers still match the old list.
    if (m_rows.size() > kept) {
        beginRemoveRows(QModelIndex(), int(kept), int(m_rows.size() - 1));
        m_rows.resize(kept);
        endRemoveRows();
    }
    if (fresh > 0) {
        QList<ActivityRow> added;
        added.reserve(fresh);
        for (qsizetype i = 0; i < fresh; ++i)
            added.append(makeRow(entries.at(i)));
        beginInsertRows(QModelIndex(), 0, int(fresh - 1));
        m_rows = added + m_rows;
        endInsertRows();
        // The old first row may have joined the new rows' day and lost its header.
        const QModelIndex oldFirst = index(int(fresh));
        Q_EMIT dataChanged(oldFirst, oldFirst, {sectionStartRole});
    }
    // The rows now equal the front of the entries, so whatever is left belongs at the end. Old
    // rows c, b with entries d, c, b, a become d, c, b above, and a is added here.
    if (entries.size() > m_rows.size()) {
        const qsizetype from = m_rows.size();
        beginInsertRows(QModelIndex(), int(from), int(entries.size() - 1));
        for (qsizetype i = from; i < entries.size(); ++i)
            m_rows.append(makeRow(entries.at(i)));
        endInsertRows();
    }
}

void ActivityListModel::resetRows(QList<ActivityRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// --- the delegate ---

ActivityRowDelegate::ActivityRowDelegate(QListView* list, std::function<QString(QDate)> dayTitle, QObject* parent)
    : QStyledItemDelegate(parent), m_list(list), m_dayTitle(std::move(dayTitle)) {}

int ActivityRowDelegate::headerHeight() {
    return insetY + QFontMetrics(headerFont()).height() + insetY;
}

void ActivityRowDelegate::paintHeader(QPainter* painter, const QRect& rect, const QString& title) {
    painter->fillRect(rect, Palette::paper());
    painter->setFont(headerFont());
    painter->setPen(Palette::secondaryInk());
    painter->drawText(rect.adjusted(insetX, 0, -insetX, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      title.toUpper());
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), CalendarStyle::ink(0.05));
}

// Takes the width of the whole row, not of the message. Rounding up keeps a fractional last line
// from being cut, and the result is at least one line high.
int ActivityRowDelegate::messageHeight(const QString& text, int rowWidth) {
    QTextLayout layout;
    const qreal height = layOut(layout, text, messageWidth(rowWidth));
    return std::max(int(std::ceil(height)), QFontMetrics(messageFont()).height());
}

// Gives the lines as pieces of the original text, without the break characters added for the
// layout. If "a/bc" is laid out with one added after the slash, the origins are 0, 1, -1, 2, 3; a
// first line of three characters ends at origin 1, giving "a/", and the next gives "bc".
QStringList ActivityRowDelegate::messageLines(const QString& text, int rowWidth) {
    QTextLayout layout;
    QList<qsizetype> origins;
    layOut(layout, text, messageWidth(rowWidth), &origins);
    QStringList lines;
    qsizetype from = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        qsizetype to = from;
        for (qsizetype at = line.textStart(); at < line.textStart() + line.textLength(); ++at)
            if (origins.at(at) >= 0)
                to = origins.at(at) + 1;
        lines.append(text.mid(from, to - from));
        from = to;
    }
    return lines;
}

// Wrapping text is costly and the view asks for sizes often, so the height is kept per entry id
// and measured again when the width differs. The day header is left out, since a row can gain or
// lose it.
int ActivityRowDelegate::rowHeight(const ActivityRow& row, int width) const {
    CachedHeight& cached = m_heights[row.entry.id];
    if (cached.width != width) {
        const int text = messageHeight(row.displayMessage, width);
        cached.width = width;
        cached.height = insetY + std::max(text, QFontMetrics(timeFont()).height()) + insetY;
    }
    return cached.height;
}

QSize ActivityRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* model = qobject_cast<const ActivityListModel*>(index.model());
    if (!model)
        return {};
    // Wraps to the viewport's width, while paint wraps to the width of its rectangle; the height
    // is right only while the two are equal.
    const int width = m_list->viewport()->width();
    int height = rowHeight(model->row(index.row()), width);
    if (model->startsSection(index.row()))
        height += headerHeight();
    return QSize(0, height);
}

// The width here is that of the message, unlike in rowHeight. The cache owns the layout, so use
// the reference before another call can push it out.
const QTextLayout& ActivityRowDelegate::laidMessage(const ActivityRow& row, int width) const {
    LaidMessage* laid = m_laid.object(row.entry.id);
    if (!laid || laid->width != width || laid->text != row.displayMessage) {
        laid = new LaidMessage;
        laid->text = row.displayMessage;
        laid->width = width;
        layOut(laid->layout, row.displayMessage, width);
        m_laid.insert(row.entry.id, laid);
    }
    return laid->layout;
}

void ActivityRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const ActivityListModel*>(index.model());
    if (!model)
        return;
    const ActivityRow& row = model->row(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    int top = option.rect.top();
    if (model->startsSection(index.row())) {
        paintHeader(painter, QRect(option.rect.left(), top, option.rect.width(), headerHeight()), m_dayTitle(row.day));
        top += headerHeight();
    }
    const QTextLayout& layout = laidMessage(row, messageWidth(option.rect.width()));
    const qreal ascent = layout.lineCount() > 0 ? layout.lineAt(0).ascent() : QFontMetricsF(messageFont()).ascent();
    // Time and first message line share this baseline, though their fonts differ in size.
    const qreal baseline = top + insetY + ascent;
    const int left = option.rect.left();

    painter->setFont(timeFont());
    painter->setPen(Palette::secondaryInk());
    painter->drawText(QPointF(left + insetX, baseline), row.timeText);

    painter->setPen(Qt::NoPen);
    painter->setBrush(row.dotColor());
    // The dot spans from 6 pixels above the baseline to 1 above it, beside the first line however
    // many follow.
    painter->drawEllipse(QRectF(left + insetX + timeColumn, baseline - 1 - dotSize, dotSize, dotSize));

    painter->setPen(row.messageColor());
    painter->setBrush(Qt::NoBrush);
    // The layout is placed by its top left corner, not by the baseline as the time is.
    layout.draw(painter, QPointF(left + messageLeft, top + insetY));
    painter->restore();
}
