#include "gui/ExitRequest.h"
#include "launcher.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <string>
#include <typeinfo>

namespace {

// The readable name of an exception's type ("config::ConfigFileError", not its mangled form).
std::string type_name(const std::exception& e) {
    int status = 0;
    char* dem = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && dem ? dem : typeid(e).name();
    std::free(dem);
    return name;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return launcher::run(argc, argv);
    } catch (const ExitRequest& e) {
        return e.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Unhandled error: %s: %s\n", type_name(e).c_str(), e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "Unhandled error of unknown type\n");
        return 1;
    }
}
