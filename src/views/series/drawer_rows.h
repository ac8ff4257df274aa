#pragma once

#include "metadata/tmdb_client.h"
#include "model/download_record.h"

#include <QAbstractButton>
#include <QWidget>

class ActionTile;
class DrawerCapsule;
class DrawerProgressBar;
class DrawerSeparator;
class EpisodeDrawer;
class MiddleElidedLabel;
class QLabel;

// A button made of the widgets laid out inside it; it draws nothing of its own.
class ContentButton : public QAbstractButton {
public:
    explicit ContentButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override {}
};

// One history record in the drawer's Recent tab.
class RecentRow : public QWidget {
public:
    RecentRow(EpisodeDrawer& drawer, QWidget* parent = nullptr);
    void setRecord(const DownloadRecord& record, bool last);
    const DownloadRecord& record() const { return m_record; }

    QLabel* code;
    MiddleElidedLabel* title;
    QLabel* rate;
    QWidget* saved;
    QLabel* sharing;
    ContentButton* savedButton;
    QLabel* savedIcon;
    QLabel* savedText;
    QLabel* error;
    QLabel* percent;
    DrawerProgressBar* bar;
    QWidget* peerLine;
    QLabel* peers;
    QLabel* note;
    // The action tiles' column; shown while the episode downloads.
    QWidget* tiles;
    ActionTile* switchTile;
    ActionTile* removeTile;
    ActionTile* snoozeTile;
    DrawerSeparator* separator;

private:
    EpisodeDrawer& m_drawer;
    DownloadRecord m_record;
};

// What an episode row shows follows from these.
struct EpisodeFacts {
    bool had = false;
    bool aired = false;
    bool downloading = false;
    bool busy = false;
    bool noneFound = false;
    bool offered = false;
};

// One episode in the drawer's Episodes tab: its code, title and air date, and what the user has of it.
class EpisodeRow : public QWidget {
public:
    EpisodeRow(EpisodeDrawer& drawer, QWidget* parent = nullptr);
    void setEpisode(const TMDBClient::Episode& episode, const EpisodeFacts& facts, bool separatorBelow);
    const TMDBClient::Episode& episode() const { return m_episode; }
    const EpisodeFacts& facts() const { return m_facts; }
    // okColor at 55 % around a had episode, else invalid.
    QColor outline() const;

    QLabel* code;
    QLabel* title;
    QLabel* date;
    QWidget* gotIt;
    DrawerCapsule* grabButton;
    QLabel* upcoming;
    DrawerSeparator* separator;

private:
    EpisodeDrawer& m_drawer;
    TMDBClient::Episode m_episode;
    EpisodeFacts m_facts;
    QWidget* m_box;
};
