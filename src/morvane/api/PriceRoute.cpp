// POST /pn_price: per part number, the bots still searching it, or, once none is, the offers
// the bots found for it.
//
// Pending: a bot that holds the part number in its list is pending while it is running, paused
// or waiting for a person and its cursor has not passed the part number's first position; a
// stopped or finished bot never is. List, cursor and state are read in one with_search.
//
// Offers of a bot: every offer its latest search of the part number yielded, in the order found;
// a latest search that failed lists the bot under "failed_bots" instead, so a failure never reads
// as "no offer". A bot that has not searched the part number since the engine started gives its
// stored offers for it that were written within available_days days.
#include "morvane/api/Handlers.h"
#include "morvane/api/Offers.h"
#include "morvane/constants/Constants.h"

#include <map>

namespace morvane::api {

namespace {

QString text_of(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

bool may_be_pending(int state) {
    return state == BOT_STATE_RUN || state == BOT_STATE_PAUSE || state == BOT_STATE_ERROR;
}

std::optional<Json> pending_entry(const QString& id, BotHandle& bot, const QString& pn) {
    if (!bot.has_provider() || !bot.has_pn_list())
        return std::nullopt;
    struct Seen {
        int size = 0, cursor = 0, position = -1, state = 0;
    };
    const Seen seen = bot.read_search([&](SearchAccess& sa) {
        const QStringList list = sa.list();
        return Seen{int(list.size()), sa.cursor(), int(list.indexOf(pn)), sa.state()};
    });
    if (seen.position < 0)
        return std::nullopt;
    const bool finished = seen.state == BOT_STATE_FINISHED;
    console_lines({QStringLiteral("----------------------"), id, QStringLiteral("Is finished"),
                   finished ? QStringLiteral("True") : QStringLiteral("False"),
                   QStringLiteral("Current page and pn index"), QString::number(seen.cursor),
                   QString::number(seen.position)});
    if (!may_be_pending(seen.state) || seen.cursor > seen.position)
        return std::nullopt;
    return Json{{"bot_id", s(id)},
                {"current_page", seen.cursor},
                {"pn_index", seen.position},
                {"total_pages", seen.size}};
}

// The offers one bot contributes; a failed latest search goes to failed instead.
void offers_of(Api& api, const QString& id, BotHandle& bot, const QString& pn, Json& items, Json& failed) {
    const std::optional<SearchNote> note = bot.search_note(pn);
    if (note && note->finished) {
        if (note->failure) {
            failed.push_back(Json{{"bot_id", s(id)}, {"message", s(*note->failure)}});
            return;
        }
        for (const RecordPtr& r : offers_by_keys(id, note->keys))
            items.push_back(r->convert_to_dict());
        return;
    }
    const std::int64_t days =
        std::max<std::int64_t>(-1000000, std::min<std::int64_t>(1000000, api.available_days()));
    const QDateTime cutoff = api.now_utc().addDays(-days);
    for (const RecordPtr& r : offers_for_pn(id, pn)) {
        const auto t = updated_at_utc(*r);
        if (!t || *t >= cutoff)
            items.push_back(r->convert_to_dict());
    }
}

} // namespace

Reply get_pn_price(Api& api, const RequestCtx& ctx) {
    const Json& body = ctx.json();
    console_lines({console_form(body)});
    if (!truthy(body))
        return {400, error_body(QStringLiteral("JSON data is required in request body"))};
    require_object(body);
    const std::optional<QStringList> named = named_pns(body);
    if (!named)
        return {400, error_body(QStringLiteral(
                         "Part number (pn) or part numbers (pns) are required in request body"))};
    const QStringList& pns = *named;

    std::map<std::string, Json> results;
    for (const QString& pn : pns) {
        const auto bots = api.bots()->snapshot();
        Json pending = Json::array();
        for (const auto& [id, bot] : bots) {
            try {
                if (auto entry = pending_entry(id, *bot, pn))
                    pending.push_back(std::move(*entry));
            } catch (const std::exception& e) {
                LOG_ERROR(api_log(),
                          QStringLiteral("Error checking bot %1 for pn %2: %3").arg(id, pn, text_of(e)));
            }
        }
        Json result;
        if (!pending.empty()) {
            result = Json{{"status", "still_searching"},
                          {"pending_bots", pending},
                          {"message", QStringLiteral("Still searching for %1 in %2 bot(s)")
                                          .arg(pn)
                                          .arg(pending.size())
                                          .toStdString()}};
        } else {
            try {
                Json items = Json::array();
                Json failed = Json::array();
                for (const auto& [id, bot] : bots) {
                    try {
                        offers_of(api, id, *bot, pn, items, failed);
                    } catch (const std::exception& e) {
                        LOG_ERROR(api_log(), QStringLiteral("Error getting items from bot %1 for pn %2: %3")
                                                 .arg(id, pn, text_of(e)));
                        LOG_EXCEPTION(api_log(), text_of(e));
                    }
                }
                const size_t count = items.size();
                result = Json{{"status", "completed"},
                              {"items", std::move(items)},
                              {"count", count},
                              {"failed_bots", failed}};
            } catch (const std::exception& e) {
                LOG_ERROR(api_log(),
                          QStringLiteral("Error retrieving items for pn %1: %2").arg(pn, text_of(e)));
                result = Json{{"status", "error"},
                              {"message", QStringLiteral("Error retrieving items for pn %1: %2")
                                              .arg(pn, text_of(e))
                                              .toStdString()}};
            }
        }
        results[s(pn)] = std::move(result);
    }

    int pendingCount = 0, completed = 0, errorCount = 0;
    std::string overall = "completed";
    Json resultsJson = Json::object();
    for (auto& [pn, r] : results) {
        const std::string st = r["status"];
        if (st == "still_searching") {
            overall = "still_searching";
            ++pendingCount;
        } else if (st == "completed") {
            ++completed;
        } else {
            ++errorCount;
        }
        resultsJson[pn] = std::move(r);
    }
    if (pendingCount > 0 && (completed > 0 || errorCount > 0))
        overall = "partial";
    Json processed = Json::array();
    for (const QString& pn : pns)
        processed.push_back(s(pn));
    return {200, Json{{"status", overall},
                      {"processed_pns", processed},
                      {"pn_count", pns.size()},
                      {"summary",
                       Json{{"pending", pendingCount}, {"completed", completed}, {"errors", errorCount}}},
                      {"results", resultsJson}}};
}

} // namespace morvane::api
