#pragma once

class QWidget;

// Tab order that follows the reading order of a window whose parts are made and replaced while
// it is open. Qt's own chain is the order of creation, so a screen or tab content made later
// would come after the navigation bar at the bottom; this order is the order of the widget tree
// instead (the order in which layouts place the parts), top to bottom.
namespace ReadingOrderFocus {

// The control that Tab (forward) or Shift+Tab reaches from `current` below `root`: the next
// visible, enabled control that takes focus by Tab, wrapping around; `current` itself when
// there is no other. A `current` that is hidden counts from its place in the order; none, or
// one outside `root`, gives the first (or last) control.
QWidget *next(QWidget *root, QWidget *current, bool forward);

} // namespace ReadingOrderFocus
