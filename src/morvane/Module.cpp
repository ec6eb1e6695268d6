// The morvane library; its subsystems add their sources here as they are built.
namespace morvane {
const char* module_name() {
    return "morvane";
}
} // namespace morvane
