#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

class QVBoxLayout;

// A titled group of settings: the title in small capitals-only ink, the content below it.
class SettingsSection : public QWidget {
    Q_OBJECT

public:
    explicit SettingsSection(const QString& title, QWidget* content = nullptr, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QLabel* titleLabel() const { return m_titleLabel; }
    // Adds a widget below the title (and below content added before).
    void addContent(QWidget* content);
    QVBoxLayout* contentLayout() const { return m_layout; }

private:
    QString m_title;
    QLabel* m_titleLabel;
    QVBoxLayout* m_layout;
};

// The caption above a field: small, semibold, faint ink.
class FieldLabel : public QLabel {
    Q_OBJECT

public:
    explicit FieldLabel(const QString& text, QWidget* parent = nullptr);
};
