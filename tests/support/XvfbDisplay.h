#pragma once
// An X server of a test binary's own: Xvfb -nolisten tcp on a display number it picks itself.
#include <QString>

#include <memory>

namespace vxtest {

class XvfbDisplay {
public:
    // Starts Xvfb and waits until it serves; running() tells whether it did.
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    bool running() const { return m_pid > 0 && !m_display.isEmpty(); }
    QString display() const { return m_display; } // ":<n>"

private:
    long m_pid = -1;
    QString m_display;
};

// With VX_TEST_XVFB set: an Xvfb, with DISPLAY pointed at it and QT_QPA_PLATFORM=xcb (call
// before the QApplication exists). Otherwise nothing.
std::unique_ptr<XvfbDisplay> display_for_tests();

} // namespace vxtest
