// POST /bots/<bot_id>/start, /pause, /abort: the bot's own operation, answered as soon as it
// returns; a failure is logged and answered 500 with its text.
#include "morvane/api/Handlers.h"

namespace morvane::api {

namespace {

Reply control(Api& api, const RequestCtx& ctx, void (BotHandle::*op)(), const char* done, const char* doing) {
    const QString& id = ctx.match.bot_id;
    const BotHandlePtr bot = api._get_bot(id);
    if (!bot)
        return {404, error_body(QStringLiteral("Bot not found"))};
    QString why;
    try {
        ((*bot).*op)();
        return {200, Json{{"status", "success"}, {"message", "Bot " + s(id) + " " + done}}};
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    } catch (...) {
        why = vx::log::current_exception_text();
    }
    LOG_ERROR(api_log(), QStringLiteral("Error %1 bot %2: %3").arg(QLatin1String(doing), id, why));
    return {500, status_error(why)};
}

} // namespace

Reply start_bot(Api& api, const RequestCtx& ctx) {
    return control(api, ctx, &BotHandle::start, "started", "starting");
}

Reply pause_bot(Api& api, const RequestCtx& ctx) {
    return control(api, ctx, &BotHandle::pause, "paused", "pausing");
}

Reply abort_bot(Api& api, const RequestCtx& ctx) {
    return control(api, ctx, &BotHandle::abort, "aborted", "aborting");
}

} // namespace morvane::api
