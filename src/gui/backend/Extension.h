#pragma once
// The browser-extension intake: the BackendCommands object QML listens to and the intake server
// on its own thread. A port that cannot be opened fails the construction (and with it the GUI
// start). The server is stopped and its thread joined before this part goes.
#include "utils/HttpServer.h"

#include <memory>
#include <optional>

namespace utils {
class BackendCommands;
}

namespace gui::backend {

class Backend;

class Extension {
public:
    // `port`: no value for VANDRELIX_PLUGIN_SERVER_PORT (0 = any free port) or the standard port.
    Extension(Backend& backend, std::optional<quint16> port);
    ~Extension();

    utils::BackendCommands* backend_commands() const { return m_commands.get(); }
    utils::HttpServer* httpd_server() const { return m_server.httpd_server.get(); }
    utils::HttpServerThread* server_thread() const { return m_server.server_thread.get(); }
    void shutdown();

private:
    std::unique_ptr<utils::BackendCommands> m_commands;
    utils::PluginServer m_server;
};

} // namespace gui::backend
