#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QApplication;
class QWidget;

// The one light theme: a palette derived from a blue seed colour, the Inter font, Fusion as the
// base style and one style sheet. Widgets take their colours from here, never from literals.
namespace Theme {

struct Colors {
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor surface;
    QColor surfaceContainer;
    QColor surfaceVariant;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor error;
    QColor errorContainer;
    QColor success;
    QColor successContainer;
    QColor warning;
    QColor warningContainer;
    QColor info;
    QColor infoContainer;
    QColor grey;
    QColor terminalBackground;
    QColor terminalText;
};

const Colors &colors();

// Loads the embedded fonts, sets Fusion, the palette, the application font and the style sheet.
void apply(QApplication &app);

// An embedded Material icon (resources/icons/<name>_<outlined|filled>.svg) drawn in one colour.
QIcon icon(const QString &name, const QColor &color, bool filled = false);
QIcon icon(const QString &name, bool filled = false); // in the normal text colour
QPixmap iconPixmap(const QString &name, const QColor &color, int size, bool filled = false);

// Gives a widget a slight elevation (a soft shadow), as cards have.
void elevate(QWidget *widget, int blurRadius = 12);

// The style sheet text with the palette's colours filled in.
QString styleSheet();

} // namespace Theme
