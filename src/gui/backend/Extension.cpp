#include "gui/backend/Extension.h"

#include "gui/backend/Backend.h"
#include "logger/Logger.h"
#include "object/models/UserConfig.h"
#include "object/view/QmlHandOver.h"
#include "utils/BackendCommands.h"

namespace gui::backend {

namespace {

std::optional<quint16> port_from_environment() {
    const QByteArray env = qgetenv("VANDRELIX_PLUGIN_SERVER_PORT");
    if (env.isEmpty())
        return std::nullopt;
    bool ok = false;
    const uint p = env.trimmed().toUInt(&ok);
    if (!ok || p > 65535)
        throw std::invalid_argument("VANDRELIX_PLUGIN_SERVER_PORT is not a port: " + env.toStdString());
    return quint16(p);
}

} // namespace

Extension::Extension(Backend& backend, std::optional<quint16> port) {
    auto& log = vx::log::get_logger(QStringLiteral("plugin"));
    // Pages read by later parts arrive on these signals; nothing handles them yet.
    QObject::connect(&backend, &Backend::new_ads_parsed, &backend, [&log](const QVariantList& ads) {
        LOG_INFO(
            log,
            QStringLiteral("%1 offers parsed; storing offers is not part of this build").arg(ads.size()));
    });
    QObject::connect(&backend, &Backend::new_work_flow_page_pulled, &backend, [&log](QObject*) {
        LOG_INFO(log, QStringLiteral("A page was pulled; reading pages is not part of this build"));
    });
    m_commands = std::make_unique<utils::BackendCommands>();
    object::hand_to_qml(m_commands.get());
    utils::HttpServerOptions options = utils::HttpServerOptions::from_settings(*object::get_cfg());
    if (!port)
        port = port_from_environment();
    if (port)
        options.port = *port;
    m_server = utils::run_server_plugin_server(m_commands.get(), options);
    m_server.server_thread->start();
    LOG_INFO(log, QStringLiteral("Intake server listening on %1:%2")
                      .arg(options.host)
                      .arg(m_server.httpd_server->port()));
}

Extension::~Extension() {
    shutdown();
}

void Extension::shutdown() {
    if (m_server.httpd_server)
        m_server.httpd_server->shutdown();
    if (m_server.server_thread)
        m_server.server_thread->wait();
}

} // namespace gui::backend
