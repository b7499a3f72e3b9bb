#pragma once
#include <QRect>
#include <optional>

namespace platform {

// The part of a monitor that the window manager leaves to windows, in device pixels of the desktop, as the
// monitor's own rectangle is given: the monitor less the rows and columns its panels reserve on it, and within the
// desktop's work area but where an edge of that comes from a panel on another monitor only. None where no window
// manager tells one, or where it would leave nothing of the monitor.
std::optional<QRect> desktopWorkArea(const QRect& monitor);

}  // namespace platform
