/*
 * Builds the program's colours once and hands them out in the forms their users need. makeColors()
 * fills the struct with fixed tones and colors() keeps the result for every later call. css()
 * turns a colour into style sheet text, and reportPalette() passes the shared colours through it
 * to make the report's strings.
 */
#include "ui/palette.h"

#include "services/run_report.h"

namespace {

// A colour washed with white so that it reads well on the terminal's near-black background.
QColor lightTone(const QColor &color)
{
    // Each channel moves halfway to full: 0xC6 (198) becomes 198 * 0.5 + 127.5 = 226.5, and 0x28
    // (40) becomes 147.5. The result is opaque whatever alpha went in.
    constexpr double white = 0.5;
    return QColor::fromRgbF(float(color.redF() * (1 - white) + white), float(color.greenF() * (1 - white) + white),
                            float(color.blueF() * (1 - white) + white));
}

// Tones of a Material light scheme grown from the blue seed #1565C0.
Theme::Colors makeColors()
{
    Theme::Colors c;
    c.primary = QColor(0x1B, 0x5F, 0xA8);
    c.onPrimary = Qt::white;
    c.primaryContainer = QColor(0xD5, 0xE3, 0xFF);
    c.onPrimaryContainer = QColor(0x00, 0x1C, 0x3A);
    c.surface = QColor(0xF9, 0xF9, 0xFF);
    c.surfaceContainer = QColor(0xED, 0xF0, 0xF7);
    c.surfaceVariant = QColor(0xE0, 0xE2, 0xEC);
    c.onSurface = QColor(0x1A, 0x1C, 0x20);
    c.onSurfaceVariant = QColor(0x44, 0x47, 0x4E);
    c.outline = QColor(0x74, 0x77, 0x7F);
    c.outlineVariant = QColor(0xC4, 0xC6, 0xD0);
    c.error = QColor(0xC6, 0x28, 0x28);
    c.errorContainer = QColor(0xFF, 0xEB, 0xEE);
    c.success = QColor(0x2E, 0x7D, 0x32);
    c.successContainer = QColor(0xE8, 0xF5, 0xE9);
    c.warning = QColor(0xEF, 0x6C, 0x00);
    c.warningContainer = QColor(0xFF, 0xF3, 0xE0);
    c.info = QColor(0x19, 0x76, 0xD2);
    c.infoContainer = QColor(0xE3, 0xF2, 0xFD);
    c.grey = QColor(0x75, 0x75, 0x75);
    c.terminalBackground = QColor(0x1E, 0x1E, 0x1E);
    c.terminalText = QColor(0xE0, 0xE0, 0xE0);
    // These three read c.error, c.success and c.warning, so they must come after those are
    // assigned.
    c.terminalError = lightTone(c.error);
    c.terminalSuccess = lightTone(c.success);
    c.terminalWarning = lightTone(c.warning);
    c.scrim = QColor(0, 0, 0, 82);
    c.overlayBackdrop = QColor(0, 0, 0, 222); // 87 %
    c.overlayShade = QColor(0, 0, 0, 179);
    c.overlayPanel = QColor(0, 0, 0, 138);
    c.overlayPanelHover = QColor(0, 0, 0, 200);
    c.onOverlay = Qt::white;
    c.onOverlayMuted = QColor(255, 255, 255, 179); // 70 %
    c.onOverlayFaint = QColor(255, 255, 255, 97);  // 38 %
    c.onOverlayHover = QColor(255, 255, 255, 31);
    c.tileShade = QColor(0, 0, 0, 180);
    c.chipPurple = QColor(0x7B, 0x1F, 0xA2);
    c.chipPurpleContainer = QColor(0xF3, 0xE5, 0xF5);
    return c;
}

} // namespace

const Theme::Colors &Theme::colors()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const Colors palette = makeColors();
    return palette;
}

QString Theme::css(const QColor &color)
{
    // Alpha is written as a whole number from 0 to 255: scrim gives rgba(0, 0, 0, 82), opaque
    // error gives #c62828.
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

QColor Theme::withAlpha(QColor color, double alpha)
{
    // Replaces the alpha the colour had instead of scaling it; the caller's colour is untouched,
    // as this is a copy.
    color.setAlphaF(float(alpha));
    return color;
}

RunReportPalette Theme::reportPalette()
{
    const Colors &c = colors();
    const QColor white(Qt::white);
    // Values go by position and are all strings, so a swapped pair would still compile.
    return {css(c.primary), css(white), css(c.surface), css(white), css(c.outlineVariant), css(c.onSurface),
            css(c.onSurfaceVariant), css(c.success), css(c.error), css(c.warning), css(c.info), css(c.grey),
            css(c.terminalBackground), css(c.terminalText), css(c.terminalSuccess), css(c.terminalError),
            css(c.terminalWarning), css(c.overlayBackdrop)};
}
