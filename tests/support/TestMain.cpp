// Shared main of the test binaries: a QApplication (offscreen) exists for every test, so code
// that needs Qt's event loop, timers or widgets runs as in the program. A binary declared with
// ENV VX_TEST_XVFB=1 gets an Xvfb display of its own and the xcb platform instead.
#include "support/XvfbDisplay.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const auto display = vxtest::display_for_tests(); // outlives the application
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
