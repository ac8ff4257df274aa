// Screenshot states of the shared controls.
#include "views/shared/palette_colors.h"
#include "views/shared/pill_button.h"
#include "views/shared/plovik_switch.h"
#include "views/shared/screenshot_registry.h"
#include "views/shared/settings_section.h"
#include "views/shared/small_button_style.h"
#include "views/shared/tidy_panel_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Serves both switch states, so their two pictures differ only in the value of on.
QWidget* sharedSwitchState(bool on) {
    return Screenshots::stage(new PlovikSwitch(QStringLiteral("Stop seeding at ratio"), on,
                                               QStringLiteral("Ends each torrent once it has shared this much")));
}

QWidget* pillsState() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QStringList labels{QStringLiteral("480p"), QStringLiteral("720p"), QStringLiteral("1080p"),
                             QStringLiteral("4K")};
    // Only "1080p" compares equal, so one pill is built with true and the other three with false.
    for (const QString& label : labels)
        layout->addWidget(new PillButton(label, label == QLatin1String("1080p")));
    // The stretch takes the leftover width and keeps the pills together at the left of the stage.
    layout->addStretch(1);
    return Screenshots::stage(row);
}

QWidget* settingsSectionState() {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new FieldLabel(QStringLiteral("Library folder")));
    auto* row = new QHBoxLayout;
    auto* path = new QLabel(QStringLiteral("~/Downloads/Glimmerfen"));
    path->setTextFormat(Qt::PlainText);
    QPalette p = path->palette();
    p.setColor(QPalette::WindowText, Palette::ink());
    path->setPalette(p);
    // Stretch 1 gives the path label the spare width, while the button keeps the fixed size that
    // SmallButtonStyle::apply() asks for.
    row->addWidget(path, 1);
    auto* choose = new QPushButton(QStringLiteral("Choose…"));
    SmallButtonStyle::apply(choose);
    row->addWidget(choose);
    // The nested layout has no widget of its own, so the label and the button become children of
    // body here.
    layout->addLayout(row);
    layout->addSpacing(4);
    layout->addWidget(new PlovikSwitch(QStringLiteral("Play a sound"), true));
    return Screenshots::stage(new SettingsSection(QStringLiteral("Downloads"), body));
}

QWidget* okPanelState() {
    // Hands over the panel as it is, without a stage() around it.
    return TidyPanelView::makePanel(QStringLiteral("Working folder is already tidy"),
                                    QStringLiteral("Nothing in the working folder is left over from earlier "
                                                   "downloads, so there is nothing to remove."),
                                    std::nullopt, QStringLiteral("Cancel"), {});
}

// The lambda runs while the program's static objects are initialised, so linking this file in is
// enough to register its states. Only factories are stored at that point: a QWidget needs a
// running QApplication, so the widgets must not be built before a factory is called. The returned
// 0 merely gives the constant a value.
const int sharedRegistered = [] {
    Screenshots::add(QStringLiteral("switch-on"), [](ScreenshotContext&) { return sharedSwitchState(true); });
    Screenshots::add(QStringLiteral("switch-off"),
                     [](ScreenshotContext&) { return sharedSwitchState(false); });
    Screenshots::add(QStringLiteral("pills"), [](ScreenshotContext&) { return pillsState(); });
    Screenshots::add(QStringLiteral("settings-section"), [](ScreenshotContext&) { return settingsSectionState(); });
    Screenshots::add(QStringLiteral("panel-ok"), [](ScreenshotContext&) { return okPanelState(); });
    return 0;
}();

} // namespace
