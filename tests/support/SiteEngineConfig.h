#pragma once
// bot_config.json of a real `main bot` in the tests against the fixture sites: partsbase alone (at
// its fixture site, with the site's log-in), or partsbase and lasaero, the control API on `port`;
// lasaero gets the root and the extra arguments given (no root: none, the start-up check's case).
#include "support/FixtureSite.h"

#include <QString>
#include <nlohmann/json.hpp>

namespace vxtest {

inline nlohmann::json partsbase_engine_config(const sites::FixtureSite& partsbase, int port) {
    using Json = nlohmann::json;
    return {{"silent", true},
            {"account", Json::object()},
            {"hosts",
             {{"custom_enabled", {"partsbase"}},
              {"partsbase",
               {{"enabled", true},
                {"args",
                 {{"username", partsbase.user().toStdString()},
                  {"password", partsbase.password().toStdString()},
                  {"pn_list", Json::array()}}}}}}},
            {"site_roots", {{"partsbase", partsbase.root().toStdString()}}},
            {"api", {{"host", "127.0.0.1"}, {"port", port}}}};
}

inline nlohmann::json two_host_engine_config(const sites::FixtureSite& partsbase, int port,
                                             const QString& lasaeroRoot,
                                             const nlohmann::json& lasaeroArgs = nlohmann::json::object()) {
    nlohmann::json cfg = partsbase_engine_config(partsbase, port);
    cfg["hosts"]["custom_enabled"].push_back("lasaero");
    cfg["hosts"]["lasaero"] = {{"enabled", true}, {"args", lasaeroArgs}};
    if (!lasaeroRoot.isEmpty())
        cfg["site_roots"]["lasaero"] = lasaeroRoot.toStdString();
    return cfg;
}

} // namespace vxtest
