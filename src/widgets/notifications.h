#pragma once

// The notifications moved into the widget kit; this name stays until the last file that
// includes it here has moved on.
#include "ui/notifications.h"
