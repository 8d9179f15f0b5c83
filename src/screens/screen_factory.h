#pragma once

class AppStateProvider;
class QWidget;

// Makes the screen of one destination of the main window, afresh each time it is shown.
namespace ScreenFactory {
QWidget *build(int destination, AppStateProvider &state, QWidget *parent);
} // namespace ScreenFactory
