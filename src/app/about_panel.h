#pragma once

#include "app/sidebar.h"
#include "engine/transmission_engine.h"

#include <QAbstractButton>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QWidget>

#include <functional>

class InkLabel;
class TransmissionEngine;

// What the About panel's two guide buttons do. Each one that is empty does nothing.
struct AboutActions {
    std::function<void()> openHowToGuide;
    std::function<void()> showWelcomeTour; // shows the first-run guide without a completion
};

// A link in the acknowledgements' small type; a click opens its address with the desktop.
class AboutLink : public QAbstractButton {
    Q_OBJECT

public:
    AboutLink(const QString& text, QUrl url, QWidget* parent = nullptr);
    QUrl url() const { return m_url; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QUrl m_url;
};

// The popup beside the sidebar: the icon, name, version and build, the guides, and the
// acknowledgements with the version of the download daemon, which fills in once the engine has
// read it (never waited for here).
class AboutPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 260;
    static constexpr int kPadding = 18;
    static constexpr char kTransmissionNotice[] =
        "Downloads are powered by Transmission, an open-source BitTorrent engine licensed under GPLv2/GPLv3 "
        "and MIT. Source and license: ";
    static constexpr char kEngineLinePrefix[] = "Download engine \u00b7 Transmission ";
    static constexpr int kCornerRadius = 12;
    static constexpr char kTmdbNotice[] = "This product uses the TMDB API but is not endorsed or certified by TMDB.";
    static constexpr char kTvmazeLink[] = "TV season data from TVmaze (CC BY-SA)";

    // anchor: the About button; presses on it while the panel is open leave the panel open.
    AboutPanel(TransmissionEngine* engine, AboutActions actions, QWidget* anchor = nullptr, QWidget* parent = nullptr);

    // The build's version and build number, "—" for either that is empty.
    static QString versionString();
    static QString buildString();
    // "Version <version> (build <build>)", "—" for an empty part: the settings' line.
    static QString versionLine(const QString& version, const QString& build);
    // The pill label of the two guide buttons.
    static QAbstractButton* textBlock(const QString& text, QWidget* parent = nullptr);
    static QString transmissionSite();
    static QUrl tvmazeURL();

    void showHowTo();
    void showWelcomeTour();
    // Fills in the daemon's version on the engine line.
    void showEngineVersion(const QString& version);
    // Puts another version and build on the version line (pictures that must not change with
    // every commit).
    void showVersion(const QString& version, const QString& build);

    QString versionText() const;
    QString engineLine() const;
    QAbstractButton* howToButton() const { return m_howTo; }
    QAbstractButton* welcomeButton() const { return m_welcome; }
    AboutLink* tvmazeLink() const { return m_link; }
    // Where the panel goes for an anchor at this global rectangle: to its right, centred on it
    // and kept inside the screen's area.
    static QPoint placement(const QRect& anchor, const QSize& panel, const QRect& screen);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    AboutActions m_actions;
    QPointer<QWidget> m_anchor;
    InkLabel* m_version;
    InkLabel* m_engineLine;
    QAbstractButton* m_howTo;
    QAbstractButton* m_welcome;
    AboutLink* m_link;
};

// The sidebar's About button; opens the panel (it never closes it: a click elsewhere does).
class AboutButton : public SidebarFooterButton {
    Q_OBJECT

public:
    explicit AboutButton(TransmissionEngine* engine, QWidget* parent = nullptr);

    AboutActions actions;
    bool showingAbout() const { return !m_panel.isNull() && m_panel->isVisible(); }
    AboutPanel* panel() const { return m_panel; }
    void showAbout();

private:
    QPointer<TransmissionEngine> m_engine;
    QPointer<AboutPanel> m_panel;
};
