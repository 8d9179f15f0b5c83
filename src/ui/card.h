#pragma once

#include <QFrame>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// A white card with rounded corners and a thin border. It may carry a header row (an icon in
// the primary colour, the title, widgets right after the title, and widgets at the right end);
// its content goes below, into contentLayout().
class Card : public QFrame {
    Q_OBJECT

public:
    // How the header's title is drawn: as a heading, or in the font the card's owner gives it
    // (for panels that scale their fonts with the room they have).
    enum class TitleStyle { heading, ownFont };

    explicit Card(const QString &objectName, QWidget *parent = nullptr);

    // Adds the header row on top of the card; no icon when iconName is empty.
    QLabel *setHeader(const QString &title, const QString &iconName = {}, TitleStyle style = TitleStyle::heading);
    // Widgets that follow the title (a chip), and widgets at the header's right end (buttons).
    void addBesideTitle(QWidget *widget);
    void addAtHeaderEnd(QWidget *widget);
    QWidget *header() const { return m_header; }

    // The card's column: the header row first, then the content.
    QVBoxLayout *contentLayout() const { return m_layout; }

private:
    QVBoxLayout *m_layout;
    QWidget *m_header = nullptr;
    QHBoxLayout *m_headerLayout = nullptr;
};
