// GET /health, GET and POST /config, GET /bots, GET /bots/<bot_id>. These catch nothing: a value
// that cannot be read or converted ends in the framework's 500.
#include "morvane/api/Handlers.h"

namespace morvane::api {

Reply health_check(Api&, const RequestCtx&) {
    return {200, Json{{"status", "ok"}}};
}

Reply get_config(Api& api, const RequestCtx&) {
    return {200, Json{{"available_days", api.available_days()}, {"total_bots", api.bots()->size()}}};
}

Reply update_config(Api& api, const RequestCtx& ctx) {
    const Json& body = ctx.json();
    // A body that is not an object is the same 400 as an object without the key.
    if (!body.is_object() || !body.contains("available_days"))
        return {400, error_body(QStringLiteral("Invalid request. Expected 'available_days' field"))};
    const std::int64_t days = py_int(body.at("available_days")); // throws: framework 500, value kept
    api.set_available_days(days);
    return {200,
            Json{{"status", "success"}, {"message", "Available days updated to " + std::to_string(days)}}};
}

Reply get_bots(Api& api, const RequestCtx&) {
    Json list = Json::array();
    for (const auto& [id, bot] : api.bots()->snapshot()) {
        const std::optional<QString> name = bot->name();
        list.push_back(
            Json{{"id", s(id)}, {"name", name ? s(*name) : std::string("Unknown")}, {"state", bot->state()}});
    }
    return {200, Json{{"bots", list}}};
}

Reply get_bot_status(Api& api, const RequestCtx& ctx) {
    const BotHandlePtr bot = api._get_bot(ctx.match.bot_id);
    if (!bot)
        return {404, error_body(QStringLiteral("Bot not found"))};
    BotStatus st = bot->status();
    // Member by member: the route answers often, and the target is moved, not copied.
    Json body = Json::object();
    body["id"] = s(ctx.match.bot_id);
    body["state"] = st.state;
    body["message"] = s(st.message);
    body["action"] = st.action;
    body["current_target"] = std::move(st.current_target);
    return {200, std::move(body)};
}

} // namespace morvane::api
