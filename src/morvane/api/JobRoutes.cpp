// GET /bots/<bot_id>/jobs, DELETE /bots/<bot_id>/jobs/<int>, DELETE /bots/jobs/<int>.
//
// A removal is made whole in one with_search: the entry goes, the puller's bound becomes the new
// length, and the positions that point past the removed entry move down with it (the page
// counter when the entry lay below it, the cursor when it lay below the cursor), so the bot goes
// on with the entry that followed and passes over none.
#include "morvane/api/Handlers.h"

#include <stdexcept>

namespace morvane::api {

namespace {

QString what_of(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// The removal inside with_search; none when the index is outside the list (nothing changed).
std::optional<QString> remove_at(SearchAccess& s, std::int64_t index, int* remaining, int* lastIndex) {
    PartNumberList& list = s.pn_list();
    const int n = list.size();
    // Written before the range check because remove_job() quotes it in its 404 reply; -1 for an
    // empty list.
    if (lastIndex)
        *lastIndex = n - 1;
    if (index < 0 || index >= n)
        return std::nullopt;
    // The range check was made on the 64-bit value, so this narrowing cannot change the index.
    const int i = int(index);
    const QString removed = list.remove_at(i);
    const int len = n - 1;
    // With entries A B C D and page counter 2, C is next. Removing index 0 gives counter 1 and
    // bound 3, and C is still next; removing index 2 leaves the counter at 2, where D now stands.
    // The counter cannot fall below 0, since it is lowered only when greater than i.
    if (s.has_puller()) {
        if (i < s.page_counter())
            s.set_page_counter(s.page_counter() - 1);
        s.set_bound(len);
    }
    if (i < list.cursor())
        list.set_cursor(list.cursor() - 1);
    // Left untouched when the index was refused, so callers must look at the returned optional
    // first.
    if (remaining)
        *remaining = len;
    return removed;
}

} // namespace

Reply get_bot_jobs(Api& api, const RequestCtx& ctx) {
    const QString& id = ctx.match.bot_id;
    const BotHandlePtr bot = api._get_bot(id);
    if (!bot)
        return {404, error_body(QStringLiteral("Bot not found"))};
    try {
        // Here a missing provider or list is an empty answer with a warning in the log;
        // remove_job() answers 400 for the same bot.
        if (!bot->has_provider()) {
            LOG_WARNING(api_log(), QStringLiteral("Bot %1 does not have _provider attribute").arg(id));
            return {200, Json{{"jobs", Json::array()}}};
        }
        if (!bot->has_pn_list()) {
            LOG_WARNING(api_log(), QStringLiteral("Bot %1 provider does not have pn_list attribute").arg(id));
            return {200, Json{{"jobs", Json::array()}}};
        }
        // Only the copy of the list is made inside the callback; the JSON is built from it
        // afterwards, so the bot is not held up by a long list.
        const QStringList list = bot->read_search([](SearchAccess& s) { return s.pn_list().list(); });
        Json jobs = Json::array();
        // The index is the position at the time of the copy and is what the DELETE routes take. A
        // removal moves every later entry down by one, so indexes read before it no longer fit
        // those entries.
        for (int i = 0; i < list.size(); ++i)
            jobs.push_back(Json{{"index", i}, {"details", s(list[i])}});
        return {200, Json{{"jobs", jobs}}};
    } catch (const std::exception& e) {
        LOG_ERROR(api_log(), QStringLiteral("Error getting jobs for bot %1: %2").arg(id, what_of(e)));
        LOG_EXCEPTION(api_log(), what_of(e));
        return {500, error_body(QStringLiteral("Failed to retrieve jobs: ") + what_of(e))};
    }
}

Reply remove_job(Api& api, const RequestCtx& ctx) {
    const QString& id = ctx.match.bot_id;
    const JobIndex& idx = ctx.match.job_index;
    const BotHandlePtr bot = api._get_bot(id);
    if (!bot)
        return {404, error_body(QStringLiteral("Bot not found"))};
    try {
        if (!bot->has_provider())
            return {400, error_body(QStringLiteral("Bot does not have _provider attribute"))};
        if (!bot->has_pn_list())
            return {400, error_body(QStringLiteral("Bot provider does not have pn_list attribute"))};
        int remaining = 0, last = -1;
        std::optional<QString> removed;
        // The lambda fills the locals by reference, so this relies on with_search() running it
        // before returning, as BotRuntimeHandle does.
        bot->with_search([&](SearchAccess& s) { removed = remove_at(s, idx.value, &remaining, &last); });
        // idx.value selects the entry and idx.text is what the replies quote. Index 5 on a list of
        // three answers "Job index 5 out of range (0-2)".
        if (!removed)
            return {404,
                    error_body(QStringLiteral("Job index %1 out of range (0-%2)").arg(idx.text).arg(last))};
        LOG_INFO(api_log(),
                 QStringLiteral("Removed job '%1' at index %2 from bot %3").arg(*removed, idx.text, id));
        // The remaining count was taken in the same with_search as the removal, so it belongs to
        // this removal even if another request changes the list meanwhile.
        return {200, Json{{"status", "success"},
                          {"message", "Job at index " + s(idx.text) + " removed"},
                          {"removed_job", s(*removed)},
                          {"remaining_jobs", remaining}}};
    } catch (const std::exception& e) {
        LOG_ERROR(api_log(),
                  QStringLiteral("Error removing job %1 for bot %2: %3").arg(idx.text, id, what_of(e)));
        LOG_EXCEPTION(api_log(), what_of(e));
        return {500, status_error(what_of(e))};
    }
}

Reply remove_job_from_all_bots(Api& api, const RequestCtx& ctx) {
    const JobIndex& idx = ctx.match.job_index;
    const auto bots = api.bots()->snapshot();
    if (bots.empty())
        return {404, error_body(QStringLiteral("No bots registered"))};
    Json results = Json::object();
    int ok = 0, failed = 0;
    const Json notFound = status_error(QStringLiteral("Job index %1 not found").arg(idx.text));
    // Each bot is changed in a with_search of its own: there is no lock across bots, and a failure
    // at one neither stops the loop nor undoes earlier removals. The index applies to each bot's
    // own list, so different part numbers may go.
    for (const auto& [id, bot] : bots) {
        Json result;
        try {
            if (!bot->has_provider() || !bot->has_pn_list()) {
                result = status_error(QStringLiteral("Bot does not have pn_list"));
            } else {
                std::optional<QString> removed;
                bot->with_search(
                    [&](SearchAccess& s) { removed = remove_at(s, idx.value, nullptr, nullptr); });
                if (removed)
                    result = Json{{"status", "success"},
                                  {"message", "Job at index " + s(idx.text) + " removed"},
                                  {"removed_job", s(*removed)}};
                else
                    result = notFound;
            }
        } catch (const std::out_of_range&) {
            // Must stand before the std::exception handler, its base class, which would log the
            // case and answer with the exception's text instead of the plain not-found result.
            result = notFound;
        } catch (const std::exception& e) {
            LOG_ERROR(api_log(),
                      QStringLiteral("Error removing job %1 from bot %2: %3").arg(idx.text, id, what_of(e)));
            result = status_error(what_of(e));
        }
        (result["status"] == "success" ? ok : failed) += 1;
        results[s(id)] = result;
    }
    // Answers 200 whatever the counts, so a caller has to read error_count or results. With lists
    // of 5, 2 and 4 entries, index 3 is removed from the first and third and missing in the
    // second: success_count 2, error_count 1.
    return {200, Json{{"status", "completed"},
                      {"message", QStringLiteral("Removed job index %1 from %2 bots, %3 errors")
                                      .arg(idx.text)
                                      .arg(ok)
                                      .arg(failed)
                                      .toStdString()},
                      {"success_count", ok},
                      {"error_count", failed},
                      {"results", results}}};
}

} // namespace morvane::api
