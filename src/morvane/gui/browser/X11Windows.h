#pragma once
// The X11 window search behind QChromeWidget::attach: a walk of the whole window tree of the
// default display (XQueryTree from the root, children of window-manager frames included), so it
// works on a bare X server without a window manager.
#include <optional>
#include <vector>

namespace morvane::x11 {

// The first viewable window (depth-first, in each parent's stacking order) whose _NET_WM_PID is
// pid; none when there is none or no display can be opened.
std::optional<unsigned long> find_window_of_process(long pid);

// The chain of parents of a window up to the root (nearest first, root last); empty when the
// window or the display is gone.
std::vector<unsigned long> parent_chain(unsigned long window);

} // namespace morvane::x11
