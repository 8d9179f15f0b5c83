#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QApplication;
class QWidget;

// The one light theme: a palette derived from a blue seed colour, the Inter font, Fusion as the
// base style and one style sheet. Widgets take their colours from here, never from literals.
struct RunReportPalette;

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
    QColor terminalError;   // error lines on the terminal's background
    QColor terminalSuccess; // success lines on the terminal's background
    QColor terminalWarning; // warning lines on the terminal's background
    QColor scrim; // dims the window beneath an open dialog
    // The image viewer's dark overlay: its backdrop, shades and boxes, and what is drawn on them.
    QColor overlayBackdrop;
    QColor overlayShade;
    QColor overlayPanel;
    QColor overlayPanelHover;
    QColor onOverlay;
    QColor onOverlayMuted;
    QColor onOverlayFaint;
    QColor onOverlayHover;
    QColor tileShade; // the gradient under a thumbnail's name
    QColor chipPurple;
    QColor chipPurpleContainer;
};

const Colors &colors();

// Loads the embedded fonts, sets Fusion, the palette, the application font and the style sheet,
// and lets Enter press the focused button.
void apply(QApplication &app);

// An embedded Material icon (resources/icons/<name>_<outlined|filled>.svg) drawn in one colour.
QIcon icon(const QString &name, const QColor &color, bool filled = false);
QIcon icon(const QString &name, bool filled = false); // in the normal text colour
QPixmap iconPixmap(const QString &name, const QColor &color, int size, bool filled = false);

// A colour as style sheets write it: #rrggbb, or rgba(…) when it is partly transparent.
QString css(const QColor &color);
// The colour with the given opacity (0 to 1).
QColor withAlpha(QColor color, double alpha);

// Sets a property that the style sheet selects on (variant, role, tone) and draws the widget
// again with it: a widget that was already polished keeps its old look otherwise.
void setStyleProperty(QWidget *widget, const char *name, const QString &value);

// Gives a widget a slight elevation (a soft shadow), as cards have.
void elevate(QWidget *widget, int blurRadius = 12);

// The style sheet text with the palette's colours filled in.
QString styleSheet();

// The run report's colours: the application's own, for a page that looks like the program.
RunReportPalette reportPalette();

} // namespace Theme
