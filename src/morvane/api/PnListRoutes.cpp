// POST /bots/<bot_id>/pn_list and POST /bots/pn_list: a new part-number list, through the
// freshness filter unless the request skips it, handed over whole (list, cursor 0, page counter
// 0, bound = length, state running) in one with_search, then start().
//
// Freshness: a part number is skipped when this bot stored an offer for it within the last
// available_days days (reason "Recent offer stored", with that offer's time); older offers, or
// none, hand it over.
#include "morvane/api/Handlers.h"
#include "morvane/api/Offers.h"

#include <variant>

namespace morvane::api {

namespace {

const QString kInvalid = QStringLiteral("Invalid request. Expected JSON with 'pn_list' array");
const QString kNoProvider = QStringLiteral("Bot does not have a _provider attribute");

struct Submitted {
    QStringList pns;
    bool skip = false;
};

// The body's list and flag; a Reply when the body does not fit.
std::variant<Submitted, Reply> read_submitted(const RequestCtx& ctx) {
    const Json& body = ctx.json();
    // A falsy body gets the 400 here, before require_object() can throw for a body that is not an
    // object.
    if (!truthy(body))
        return Reply{400, error_body(kInvalid)};
    require_object(body);
    const auto it = body.find("pn_list");
    // An empty array passes: it is a valid request that hands over an empty list.
    if (it == body.end() || !it->is_array())
        return Reply{400, error_body(kInvalid)};
    Submitted out;
    int i = 0;
    for (const Json& e : *it)
        out.pns << element_text(e, "pn_list", i++);
    const auto flag = body.find("skip_freshness_check");
    // A missing flag means the filter runs; any truthy value, not just true, turns it off.
    out.skip = flag != body.end() && truthy(*flag);
    return out;
}

void hand_over(BotHandle& bot, const QStringList& fresh) {
    // Callers turn this exception into their error reply, so its text reaches the client.
    if (!bot.has_pn_list())
        throw std::runtime_error("Bot provider does not have pn_list attribute");
    bot.with_search([&](SearchAccess& s) {
        s.pn_list().set_list(fresh);
        if (!s.has_puller())
            throw std::runtime_error("Bot has no puller: its page counter cannot be set");
        // Three part numbers give counter 0 and bound 3. An empty list gives bound 0, and the bot
        // is still marked running and started.
        s.set_page_counter(0);
        s.set_bound(int(fresh.size()));
        s.mark_running();
    });
    // Called after with_search() has returned, so the bot starts with list, counter and bound
    // already in place and the callback's lock released.
    bot.start();
}

Json skipped_json(const Api::FilterResult& f) {
    return f.skipped_details;
}

// The "stale" number in the text is skipped_count: the part numbers held back because their stored
// offer is recent.
void log_set(const QString& id, const Api::FilterResult& f) {
    LOG_INFO(api_log(),
             QStringLiteral("Set pn_list for bot %1's provider with %2 fresh items (skipped %3 stale items)")
                 .arg(id)
                 .arg(f.fresh.size())
                 .arg(f.skipped_count));
}

} // namespace

namespace {

// The freshness of pn among the offers of index, for a window ending at now.
Api::Freshness freshness(const SpaceIndex& index, const QString& pn, std::int64_t days,
                         const QDateTime& now) {
    // The newest write decides, and offers without a time are ignored. The answer's fresh flag
    // speaks of the part number: true means hand it over, false means a recent offer exists.
    std::optional<QDateTime> newest;
    for (const State::StoredForm& f : index.by_pn(pn))
        if (const auto& t = f.updated; t && (!newest || *t > *newest))
            newest = t;
    if (!newest)
        return {true, nullptr};
    // Beyond a million days either way the window covers every stored time, or none.
    const qint64 clamped = std::max<std::int64_t>(-1000000, std::min<std::int64_t>(1000000, days));
    // The comparison is strict: with days = 7 an offer written 6 days ago is skipped, while one
    // exactly 7 days old lets the part number through. Clamping comes before the negation, which
    // therefore cannot overflow.
    if (*newest > now.addDays(-clamped))
        return {false, s(iso_utc(*newest))};
    return {true, nullptr};
}

} // namespace

Api::Freshness Api::_is_pn_fresh(const QString& pn, const QString& bot_id) const {
    try {
        return freshness(SpaceIndex(bot_id), pn, available_days(), now_utc());
    } catch (const std::exception& e) {
        LOG_ERROR(
            api_log(),
            QStringLiteral("Error checking freshness for pn %1 on bot %2: %3").arg(pn, bot_id, text_of(e)));
        // A failed look-up counts as fresh, so the part number is searched again rather than
        // dropped.
        return {true, nullptr};
    }
}

Api::FilterResult Api::_filter_fresh_pns(const QStringList& pn_list, const QString& bot_id) const {
    FilterResult out;
    // Stays null when the index cannot be built; the loop then makes no look-ups and every part
    // number passes as fresh, with one log entry for the whole list.
    std::unique_ptr<SpaceIndex> index;
    try {
        index = std::make_unique<SpaceIndex>(bot_id); // the bot's offers, read once for the list
    } catch (const std::exception& e) {
        LOG_ERROR(api_log(),
                  QStringLiteral("Error checking freshness on bot %1: %2").arg(bot_id, text_of(e)));
    }
    // Window and clock are read once, so all part numbers of the list are judged against the same
    // limit.
    const std::int64_t days = available_days();
    const QDateTime now = now_utc();
    for (const QString& pn : pn_list) {
        // Preset to fresh, and still so if freshness() throws, since the assignment is then never
        // reached.
        Freshness f{true, nullptr};
        if (index) {
            try {
                f = freshness(*index, pn, days, now);
            } catch (const std::exception& e) {
                LOG_ERROR(api_log(), QStringLiteral("Error checking freshness for pn %1 on bot %2: %3")
                                         .arg(pn, bot_id, text_of(e)));
            }
        }
        // Each submitted element lands on exactly one side, in its original order and with
        // duplicates kept, so added and skipped counts add up to the number submitted.
        if (f.fresh) {
            out.fresh << pn;
        } else {
            ++out.skipped_count;
            out.skipped_details.push_back(
                Json{{"pn", s(pn)}, {"reason", "Recent offer stored"}, {"updated_at", f.updated_at}});
        }
    }
    return out;
}

Reply set_pn_list(Api& api, const RequestCtx& ctx) {
    const QString& id = ctx.match.bot_id;
    const BotHandlePtr bot = api._get_bot(id);
    if (!bot)
        return {404, error_body(QStringLiteral("Bot not found"))};
    // Read outside the try block, so what json(), require_object() or element_text() throw leaves
    // the handler instead of becoming the 500 below.
    auto read = read_submitted(ctx);
    if (auto* r = std::get_if<Reply>(&read))
        return *r;
    const Submitted& sub = std::get<Submitted>(read);
    try {
        // Only a missing provider is a 400 here; a provider without a list makes hand_over() throw
        // and ends as a 500.
        if (!bot->has_provider())
            return {400, status_error(kNoProvider)};
        Api::FilterResult f;
        if (sub.skip)
            f.fresh = sub.pns;
        else
            f = api._filter_fresh_pns(sub.pns, id);
        hand_over(*bot, f.fresh);
        log_set(id, f);
        return {200, Json{{"status", "success"},
                          {"message", "pn_list updated for bot " + s(id) + "'s provider"},
                          {"total_submitted", sub.pns.size()},
                          {"added_count", f.fresh.size()},
                          {"skipped_count", f.skipped_count},
                          {"skipped_details", skipped_json(f)},
                          {"available_days_threshold", api.available_days()}}};
    } catch (const std::exception& e) {
        LOG_ERROR(api_log(), QStringLiteral("Error setting pn_list for bot %1: %2").arg(id, text_of(e)));
        return {500, status_error(text_of(e))};
    }
}

Reply set_pn_list_all_bots(Api& api, const RequestCtx& ctx) {
    const auto bots = api.bots()->snapshot();
    if (bots.empty())
        return {404, error_body(QStringLiteral("No bots registered"))};
    // Read once, before the loop, so an unfit body is refused before any bot is touched.
    auto read = read_submitted(ctx);
    if (auto* r = std::get_if<Reply>(&read))
        return *r;
    const Submitted& sub = std::get<Submitted>(read);
    Json results = Json::object();
    int ok = 0, failed = 0;
    long long added = 0, skipped = 0;
    for (const auto& [id, bot] : bots) {
        try {
            if (!bot->has_provider()) {
                results[s(id)] = status_error(kNoProvider);
                ++failed;
                // The bot is counted as an error and the remaining bots still get the list.
                continue;
            }
            Api::FilterResult f;
            if (sub.skip)
                f.fresh = sub.pns; // a list of this bot's own (Qt lists are values)
            else
                f = api._filter_fresh_pns(sub.pns, id);
            hand_over(*bot, f.fresh);
            results[s(id)] =
                Json{{"status", "success"},
                     {"message", QStringLiteral("pn_list updated with %1 fresh items (skipped %2 stale)")
                                     .arg(f.fresh.size())
                                     .arg(f.skipped_count)
                                     .toStdString()},
                     {"added_count", f.fresh.size()},
                     {"skipped_count", f.skipped_count},
                     {"skipped_details", skipped_json(f)}};
            // The totals grow only after hand_over() has returned, so a bot that throws there adds
            // to the error count alone.
            ++ok;
            added += f.fresh.size();
            skipped += f.skipped_count;
            log_set(id, f);
        } catch (const std::exception& e) {
            LOG_ERROR(api_log(), QStringLiteral("Error setting pn_list for bot %1: %2").arg(id, text_of(e)));
            results[s(id)] = status_error(text_of(e));
            ++failed;
        }
    }
    // total_submitted is the length of the request's list, while the other totals are sums over
    // the bots. Four part numbers for two bots, one of which skips a single one, give 4 submitted,
    // 7 added and 1 skipped.
    return {200,
            Json{{"status", "completed"},
                 {"message",
                  QStringLiteral("Updated pn_list for %1 bots, %2 errors. Total added: %3, Total skipped: %4")
                      .arg(ok)
                      .arg(failed)
                      .arg(added)
                      .arg(skipped)
                      .toStdString()},
                 {"success_count", ok},
                 {"error_count", failed},
                 {"total_submitted", sub.pns.size()},
                 {"total_added", added},
                 {"total_skipped", skipped},
                 {"available_days_threshold", api.available_days()},
                 {"results", results}}};
}

} // namespace morvane::api
