// POST /pn_price: per part number, the bots still searching it, or, once none is, the offers
// the bots found for it.
//
// Pending: a bot that holds the part number in its list is pending while it is running, paused
// or waiting for a person and its cursor has not passed the part number's first position; a
// stopped or finished bot never is. Each bot's list, cursor and state are read together, once per
// request, under its lock (shared). Offers come from the store's index by part number, each in the
// reply form the store made when it stored the offer: a request reads only the offers it answers.
//
// Offers of a bot: every offer its latest search of the part number yielded, in the order found;
// a latest search that failed lists the bot under "failed_bots" instead, so a failure never reads
// as "no offer". A bot that has not searched the part number since the engine started gives its
// stored offers for it that were written within available_days days.
#include "morvane/api/Handlers.h"
#include "morvane/api/Offers.h"
#include "morvane/constants/Constants.h"

#include "lib/text/PyJson.h"

#include <QHash>
#include <QSet>
#include <map>

namespace morvane::api {

namespace {

QString text_of(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

bool may_be_pending(int state) {
    return state == BOT_STATE_RUN || state == BOT_STATE_PAUSE || state == BOT_STATE_ERROR;
}

// A bot as one request sees it: its list, cursor and state read together, once; its stored
// offers read once, when first needed.
struct BotView {
    QString id;
    BotHandlePtr bot;
    bool searches = false; // a provider with a list, read without failure
    int listSize = 0;
    QHash<QString, int> positions; // the first position of each asked part number the list holds
    int cursor = 0;
    int state = 0;
    QString readError;
    std::unique_ptr<SpaceIndex> offers;
    SpaceIndex& index() {
        if (!offers)
            offers = std::make_unique<SpaceIndex>(id);
        return *offers;
    }
};

std::optional<Json> pending_entry(BotView& v, const QString& pn, std::string& console) {
    if (!v.readError.isEmpty())
        throw std::runtime_error(v.readError.toStdString());
    if (!v.searches)
        return std::nullopt;
    const int position = v.positions.value(pn, -1);
    if (position < 0)
        return std::nullopt;
    const bool finished = v.state == BOT_STATE_FINISHED;
    console += "----------------------\n" + s(v.id) + "\nIs finished\n" + (finished ? "True" : "False") +
               "\nCurrent page and pn index\n" + std::to_string(v.cursor) + "\n" + std::to_string(position) +
               "\n";
    if (!may_be_pending(v.state) || v.cursor > position)
        return std::nullopt;
    return Json{
        {"bot_id", s(v.id)}, {"current_page", v.cursor}, {"pn_index", position}, {"total_pages", v.listSize}};
}

using Form = std::shared_ptr<const std::string>;

// The offers one bot contributes, each as its reply form (made when the offer was stored); a
// failed latest search goes to failed instead. The offer of a key from the latest search is
// found by the key the store keeps it under (a site may show another spelling of the part
// number, so not only among the part number's offers).
void offers_of(BotView& v, const QString& pn, const QStringList& asked, const QDateTime& cutoff,
               std::vector<Form>& items, Json& failed) {
    const std::optional<SearchNote> note = v.bot->search_note(pn);
    if (note && note->finished) {
        if (note->failure) {
            failed.push_back(Json{{"bot_id", s(v.id)}, {"message", s(*note->failure)}});
            return;
        }
        for (const QString& key : note->keys)
            if (State::StoredForm f = v.index().by_key(key); f.record && f.form)
                items.push_back(std::move(f.form));
        return;
    }
    for (const State::StoredForm& f : v.index().forms_by_pn(pn, asked)) {
        if ((!f.updated || *f.updated >= cutoff) && f.form)
            items.push_back(f.form);
    }
}

std::string quoted(const QString& text) {
    return vx::text::py_json_quote(text.toStdString());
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

    QSet<QString> asked;
    QStringList distinct;
    for (const QString& pn : pns)
        if (!asked.contains(pn)) {
            asked.insert(pn);
            distinct << pn;
        }
    std::vector<BotView> views;
    for (auto& [id, bot] : api.bots()->snapshot()) {
        BotView v;
        v.id = id;
        v.bot = bot;
        try {
            if (bot->has_provider() && bot->has_pn_list()) {
                bot->with_search_shared([&](SearchAccess& sa) {
                    // The provider's index tells which asked part numbers the list holds; one walk
                    // through the list as the provider holds it, no copy, finds where each of them
                    // stands first, and ends when all are found.
                    int held = 0;
                    for (const QString& pn : distinct)
                        held += sa.holds(pn) ? 1 : 0;
                    if (held == 0) {
                        v.listSize = sa.size();
                    } else {
                        sa.read_list([&](const QStringList& list) {
                            v.listSize = int(list.size());
                            for (int i = 0; i < list.size() && v.positions.size() < held; ++i) {
                                const auto it = asked.constFind(list[i]);
                                if (it != asked.constEnd() && !v.positions.contains(*it))
                                    v.positions.insert(*it, i);
                            }
                        });
                    }
                    v.cursor = sa.cursor();
                    v.state = sa.state();
                });
                v.searches = true;
            }
        } catch (const std::exception& e) {
            v.readError = text_of(e);
        }
        views.push_back(std::move(v));
    }
    const std::int64_t days =
        std::max<std::int64_t>(-1000000, std::min<std::int64_t>(1000000, api.available_days()));
    const QDateTime cutoff = api.now_utc().addDays(-days);

    std::string console;
    // Per distinct part number its result's status and reply text; the reply is written straight
    // to text (keys in sorted order), as the front end polls this route every second.
    std::map<std::string, std::pair<std::string, std::string>> results;
    for (const QString& pn : pns) {
        Json pending = Json::array();
        for (BotView& v : views) {
            try {
                if (auto entry = pending_entry(v, pn, console))
                    pending.push_back(std::move(*entry));
            } catch (const std::exception& e) {
                LOG_ERROR(api_log(),
                          QStringLiteral("Error checking bot %1 for pn %2: %3").arg(v.id, pn, text_of(e)));
            }
        }
        std::pair<std::string, std::string> result;
        if (!pending.empty()) {
            result.first = "still_searching";
            result.second =
                "{\"message\":" +
                quoted(QStringLiteral("Still searching for %1 in %2 bot(s)").arg(pn).arg(pending.size())) +
                ",\"pending_bots\":" + compact_text(pending) + ",\"status\":\"still_searching\"}";
        } else {
            try {
                std::vector<Form> items;
                Json failed = Json::array();
                for (BotView& v : views) {
                    try {
                        offers_of(v, pn, distinct, cutoff, items, failed);
                    } catch (const std::exception& e) {
                        LOG_ERROR(api_log(), QStringLiteral("Error getting items from bot %1 for pn %2: %3")
                                                 .arg(v.id, pn, text_of(e)));
                        LOG_EXCEPTION(api_log(), text_of(e));
                    }
                }
                std::string text = "{\"count\":" + std::to_string(items.size()) +
                                   ",\"failed_bots\":" + compact_text(failed) + ",\"items\":[";
                for (size_t i = 0; i < items.size(); ++i) {
                    if (i)
                        text += ',';
                    text += *items[i];
                }
                text += "],\"status\":\"completed\"}";
                result = {"completed", std::move(text)};
            } catch (const std::exception& e) {
                const QString message =
                    QStringLiteral("Error retrieving items for pn %1: %2").arg(pn, text_of(e));
                LOG_ERROR(api_log(), message);
                result = {"error", "{\"message\":" + quoted(message) + ",\"status\":\"error\"}"};
            }
        }
        results[s(pn)] = std::move(result);
    }
    if (!console.empty())
        console_text(console);

    int pendingCount = 0, completed = 0, errorCount = 0;
    std::string overall = "completed";
    for (const auto& [pn, r] : results) {
        if (r.first == "still_searching") {
            overall = "still_searching";
            ++pendingCount;
        } else if (r.first == "completed") {
            ++completed;
        } else {
            ++errorCount;
        }
    }
    if (pendingCount > 0 && (completed > 0 || errorCount > 0))
        overall = "partial";
    std::string out = "{\"pn_count\":" + std::to_string(pns.size()) + ",\"processed_pns\":[";
    for (int i = 0; i < pns.size(); ++i) {
        if (i)
            out += ',';
        out += quoted(pns[i]);
    }
    out += "],\"results\":{";
    bool first = true;
    for (const auto& [pn, r] : results) {
        if (!first)
            out += ',';
        first = false;
        out += vx::text::py_json_quote(pn) + ':' + r.second;
    }
    out += "},\"status\":\"" + overall + "\",\"summary\":{\"completed\":" + std::to_string(completed) +
           ",\"errors\":" + std::to_string(errorCount) + ",\"pending\":" + std::to_string(pendingCount) +
           "}}\n";
    Reply reply;
    reply.text = std::move(out);
    return reply;
}

} // namespace morvane::api
