#include "views/calendar/agenda_view.h"

#include "views/shared/palette_colors.h"
#include "views/shared/symbols.h"
#include "views/shared/ui_font.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

AgendaView::AgendaView(WatchlistStore& store, std::function<void()> onClose, QColor, QColor, QColor, double gap,
                       double titleGap, double radius, double, double, QWidget* parent)
    : QWidget(parent), m_store(store), m_onClose(std::move(onClose)), m_radius(radius) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 10, 12);
    layout->setSpacing(int(titleGap));
    auto* header = new QHBoxLayout;
    header->setSpacing(int(gap));
    auto* title = new QLabel(QStringLiteral("Week at a glance"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(uiFont(14, QFont::Bold));
    QPalette p = title->palette();
    p.setColor(QPalette::WindowText, Palette::ink());
    title->setPalette(p);
    header->addWidget(title, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("agendaClose"));
    close->setAutoRaise(true);
    close->setIcon(Symbols::icon(QStringLiteral("close"), Palette::ink(), QSize(12, 12)));
    close->setIconSize(QSize(12, 12));
    close->setToolTip(QStringLiteral("Close"));
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    header->addWidget(close);
    layout->addLayout(header);
    layout->addStretch(1);
}

int AgendaView::fittingHeight(int width) const {
    return std::max(layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : 0, sizeHint().height());
}

void AgendaView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(path, Palette::paper());
}
