#include "gui/backend/Extension.h"

#include "gui/backend/Backend.h"
#include "logger/Logger.h"
#include "object/models/UserConfig.h"
#include "object/view/QmlHandOver.h"
#include "utils/BackendCommands.h"
#include "utils/HttpServer.h"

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
    try {
        m_server = utils::run_server_plugin_server(m_commands.get(), options);
    } catch (const utils::HttpServerError& e) {
        // Said in the start-up box: which port, and how to choose another one.
        throw utils::HttpServerError(
            QStringLiteral("The browser-extension intake server cannot listen on %1:%2 (%3). Another "
                           "program, or another copy of this one, may hold the port: end it, or start "
                           "this program with VANDRELIX_PLUGIN_SERVER_PORT set to a free port.")
                .arg(options.host)
                .arg(options.port)
                .arg(QString::fromUtf8(e.what()))
                .toStdString());
    }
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
