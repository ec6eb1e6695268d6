#pragma once
// bot_config.json of a real `main bot` in the tests: partsbase (at its fixture site, with the
// site's log-in) and lasaero enabled, the control API on `port`; lasaero gets the root and the
// extra arguments given (no root: none, the start-up check's case).
#include "support/FixtureSite.h"

#include <QString>
#include <nlohmann/json.hpp>

namespace vxtest {

inline nlohmann::json two_host_engine_config(const sites::FixtureSite& partsbase, int port,
                                             const QString& lasaeroRoot,
                                             const nlohmann::json& lasaeroArgs = nlohmann::json::object()) {
    using Json = nlohmann::json;
    Json roots = {{"partsbase", partsbase.root().toStdString()}};
    if (!lasaeroRoot.isEmpty())
        roots["lasaero"] = lasaeroRoot.toStdString();
    return {{"silent", true},
            {"account", Json::object()},
            {"hosts",
             {{"custom_enabled", {"partsbase", "lasaero"}},
              {"partsbase",
               {{"enabled", true},
                {"args",
                 {{"username", partsbase.user().toStdString()},
                  {"password", partsbase.password().toStdString()},
                  {"pn_list", Json::array()}}}}},
              {"lasaero", {{"enabled", true}, {"args", lasaeroArgs}}}}},
            {"site_roots", roots},
            {"api", {{"host", "127.0.0.1"}, {"port", port}}}};
}

} // namespace vxtest
