/*
 * Looks for a process's window by its _NET_WM_PID property and lists a window's ancestors. Each
 * call opens its own display connection, which closes on return. Both calls swap in an X error
 * handler that swallows errors, because the default one ends the process, and put the old one back
 * at the end. That handler is global to Xlib, so other connections share it for the duration.
 */
#include "morvane/gui/browser/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace morvane::x11 {

namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// X errors (a window that vanished during the walk) are expected and must not end the process.
int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

std::optional<long> window_pid(Display* d, Window w, Atom pidAtom) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) !=
        Success)
        return std::nullopt;
    std::optional<long> pid;
    // Xlib delivers format-32 items as C longs, 8 bytes each on 64-bit systems, hence the cast to
    // unsigned long and not to a 32-bit type.
    if (data && type == XA_CARDINAL && format == 32 && n == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

std::optional<Window> search(Display* d, Window w, long pid, Atom pidAtom, int depth) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (depth > 64 || !XQueryTree(d, w, &root, &parent, &children, &n))
        return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < n && !found; ++i) {
        const Window c = children[i];
        XWindowAttributes a;
        // An empty optional never equals pid, so a window without the property, like a hidden one,
        // is descended into instead.
        if (XGetWindowAttributes(d, c, &a) && a.c_class == InputOutput && a.map_state == IsViewable &&
            window_pid(d, c, pidAtom) == pid)
            found = c;
        else
            found = search(d, c, pid, pidAtom, depth + 1);
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

std::optional<unsigned long> find_window_of_process(long pid) {
    DisplayPtr d(XOpenDisplay(nullptr));
    if (!d)
        return std::nullopt;
    auto* old = XSetErrorHandler(&ignore_errors);
    // With only_if_exists set, None means that no client has created the atom, so the walk can be
    // skipped.
    const Atom pidAtom = XInternAtom(d.get(), "_NET_WM_PID", True);
    std::optional<unsigned long> found;
    if (pidAtom != None)
        if (auto w = search(d.get(), DefaultRootWindow(d.get()), pid, pidAtom, 0))
            found = *w;
    // Waits until the server has answered everything, so that late errors still meet
    // ignore_errors.
    XSync(d.get(), False);
    XSetErrorHandler(old);
    return found;
}

std::vector<unsigned long> parent_chain(unsigned long window) {
    std::vector<unsigned long> chain;
    DisplayPtr d(XOpenDisplay(nullptr));
    if (!d)
        return chain;
    auto* old = XSetErrorHandler(&ignore_errors);
    Window w = window;
    for (int i = 0; i < 64; ++i) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d.get(), w, &root, &parent, &children, &n))
            break;
        if (children)
            XFree(children);
        if (!parent)
            break;
        // For a window 3 in a frame 2 on the root 1, the chain becomes 2, 1.
        chain.push_back(parent);
        if (parent == root)
            break;
        w = parent;
    }
    XSetErrorHandler(old);
    return chain;
}

} // namespace morvane::x11
