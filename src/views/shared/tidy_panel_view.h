#pragma once

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

// A borderless panel that takes keyboard focus like a normal window, with a clear background so
// that its content can round its corners.
class KeyablePanel : public QDialog {
    Q_OBJECT

public:
    explicit KeyablePanel(QWidget* parent = nullptr);
};

// A capsule button of the panel: filled purple with cream text when primary, outlined otherwise.
class PanelButton : public QPushButton {
    Q_OBJECT

public:
    PanelButton(const QString& title, bool primary, QWidget* parent = nullptr);
    bool isPrimary() const { return m_primary; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool m_primary;
};

// The application's own confirmation: icon and title, a message, and either Cancel + Confirm or a
// single "OK". Return and Escape answer false; only a click on the confirming button answers true.
class TidyPanelView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 325;
    static constexpr int kCornerRadius = 14;

    TidyPanelView(const QString& title, const QString& message, std::optional<QString> confirm,
                  const QString& cancel, std::function<void(bool)> onChoose, QWidget* parent = nullptr);

    // Shows the panel modally, centred on the screen of the active window, and answers whether
    // the user confirmed.
    static bool presentModal(const QString& title, const QString& message,
                             std::optional<QString> confirm = std::nullopt,
                             const QString& cancel = QStringLiteral("Cancel"));
    // The panel presentModal shows, built but not shown; `onChoose` runs before it closes.
    static KeyablePanel* makePanel(const QString& title, const QString& message, std::optional<QString> confirm,
                                   const QString& cancel, std::function<void(bool)> onChoose,
                                   QWidget* parent = nullptr);

    // Shows a panel from makePanel modally, centred on the screen of the active window, until it is
    // answered; the caller deletes it.
    static void runModal(KeyablePanel* panel);
    // Places a panel from makePanel as runModal does and shows it without waiting for an answer.
    static void showCentred(KeyablePanel* panel);

    // The height the view needs at its fixed width.
    int fittingHeight() const;

    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    // The message as it was given.
    QString message() const { return m_messageText; }
    // Null when there is no confirming button.
    PanelButton* confirmButton() const { return m_confirm; }
    // The cancelling button, or "OK"; it answers Return.
    PanelButton* defaultButton() const { return m_default; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(bool confirmed);

    std::function<void(bool)> m_onChoose;
    QLabel* m_title;
    QLabel* m_message;
    QString m_messageText;
    PanelButton* m_confirm = nullptr;
    PanelButton* m_default = nullptr;
    bool m_chosen = false;
};
