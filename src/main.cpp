/*
 * Runs the launcher and turns whatever escapes it into an exit status for the process.
 */
#include "gui/ExitRequest.h"
#include "launcher.h"
#include "logger/Boundary.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    try {
        return launcher::run(argc, argv);
    } catch (const ExitRequest& e) {
        // Caught ahead of the general handlers, so a requested exit returns its own status and
        // prints no error line.
        return e.status;
    } catch (const std::exception& e) {
        // The readable name of the type ("config::ConfigFileError", not its mangled form).
        const QByteArray type = vx::log::exception_text().type.toUtf8();
        std::fprintf(stderr, "Unhandled error: %s: %s\n", type.constData(), e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "Unhandled error of unknown type\n");
        return 1;
    }
}
