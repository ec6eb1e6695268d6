// The plugin library; its subsystems add their sources here as they are built.
namespace plugin {
const char* module_name() {
    return "plugin";
}
} // namespace plugin
