// The adapter library; its subsystems add their sources here as they are built.
namespace adapter {
const char* module_name() {
    return "adapter";
}
} // namespace adapter
