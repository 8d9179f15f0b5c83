#pragma once

#include "ui/palette.h"

#include <QColor>
#include <QIcon>
#include <QString>

class QApplication;
class QWidget;

// The one light theme: the palette's colours, the Inter font, Fusion as the base style and one
// style sheet. Widgets take their colours from here, never from literals.
namespace Theme {

// Loads the embedded fonts, sets Fusion, the palette, the application font and the style sheet,
// and lets Enter press the focused button.
void apply(QApplication &app);

// An embedded Material icon (resources/icons/<name>_<outlined|filled>.svg) drawn in one colour.
QIcon icon(const QString &name, const QColor &color, bool filled = false);
QIcon icon(const QString &name, bool filled = false); // in the normal text colour
QPixmap iconPixmap(const QString &name, const QColor &color, int size, bool filled = false);

// Sets a property that the style sheet selects on (variant, role, tone) and draws the widget
// again with it: a widget that was already polished keeps its old look otherwise.
void setStyleProperty(QWidget *widget, const char *name, const QString &value);

// Gives a widget a slight elevation (a soft shadow), as cards have.
void elevate(QWidget *widget, int blurRadius = 12);

// The style sheet text with the palette's colours filled in.
QString styleSheet();


} // namespace Theme
