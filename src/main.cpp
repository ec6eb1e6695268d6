#include "gui/ExitRequest.h"
#include "launcher.h"

#include <cstdio>
#include <exception>
#include <typeinfo>

int main(int argc, char** argv) {
    try {
        return launcher::run(argc, argv);
    } catch (const ExitRequest& e) {
        return e.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Unhandled error: %s: %s\n", typeid(e).name(), e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "Unhandled error of unknown type\n");
        return 1;
    }
}
