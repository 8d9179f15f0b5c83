#pragma once

#include <QColor>
#include <QString>

struct RunReportPalette;

// The application's colours: a light palette grown from one blue seed colour. Every colour of the
// program is named here once; the widgets' theme and the run report (written by the command line
// too, which has no widgets) take them from here.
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

// A colour as style sheets write it: #rrggbb, or rgba(…) when it is partly transparent.
QString css(const QColor &color);
// The colour with the given opacity (0 to 1).
QColor withAlpha(QColor color, double alpha);

// The run report's colours: the application's own, for a page that looks like the program.
RunReportPalette reportPalette();

} // namespace Theme
