// POST /pn_price: per part number, the bots still searching it, or, once none is, the offers
// the bots found for it.
//
// Pending: a bot that holds the part number in its list is pending while it is running, paused
// or waiting for a person and its cursor has not passed the part number's first position; a
// stopped or finished bot never is. Each bot's list, cursor and state are read together, once per
// request, under its lock (shared). Offers come from the store's indexes by part number and by key,
// each in the reply form the store made when it stored the offer: a request reads only the offers
// it answers, in one look at each bot's space (one consistent picture of it per request).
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
#include <algorithm>
#include <map>

namespace morvane::api {

namespace {

bool may_be_pending(int state) {
    return state == BOT_STATE_RUN || state == BOT_STATE_PAUSE || state == BOT_STATE_ERROR;
}

// What one bot gives to one part number's offers: nothing, its failed latest search, the
// offers of its latest search (a range of its keys to read), or its stored offers within the
// window (an entry of its part numbers to read).
struct Share {
    enum class Kind { None, Failed, Keys, Window } kind = Kind::None;
    QString failure;
    int first = 0, count = 0;
};

// A bot as one request sees it: its list, cursor and state read together, once; then what it
// gives to each completed part number, and its stored offers for them all, read at once.
struct BotView {
    QString id;
    BotHandlePtr bot;
    bool searches = false; // a provider with a list, read without failure
    int listSize = 0;
    QHash<QString, int> positions; // the first position of each asked part number the list holds
    int cursor = 0;
    int state = 0;
    QString readError;
    std::vector<Share> shares; // per distinct part number
    QStringList windowPns, keys;
    State::FormsRead stored;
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

// What the bot gives to pn: a failed latest search, the offers of its latest search (found by
// the keys the store keeps them under: a site may show another spelling of the part number, so
// not only among the part number's offers), or, when it has not searched pn since the engine
// started, its stored offers for pn.
Share share_of(BotView& v, const QString& pn) {
    Share out;
    const std::optional<SearchNote> note = v.bot->search_note(pn);
    if (note && note->finished) {
        if (note->failure) {
            out.kind = Share::Kind::Failed;
            out.failure = *note->failure;
            return out;
        }
        out.kind = Share::Kind::Keys;
        out.first = int(v.keys.size());
        out.count = int(note->keys.size());
        v.keys += note->keys;
        return out;
    }
    out.kind = Share::Kind::Window;
    out.first = int(v.windowPns.size());
    v.windowPns << pn;
    return out;
}

// The offers the bot gives to pn, each as its reply form (made when the offer was stored); a
// failed latest search goes to failed instead.
void offers_of(const BotView& v, const Share& share, const QDateTime& cutoff,
               std::vector<std::string_view>& items, Json& failed) {
    switch (share.kind) {
    case Share::Kind::None:
        return;
    case Share::Kind::Failed:
        failed.push_back(Json{{"bot_id", s(v.id)}, {"message", s(share.failure)}});
        return;
    case Share::Kind::Keys:
        for (int k = share.first; k < share.first + share.count; ++k)
            if (const auto& f = v.stored.byKey[size_t(k)])
                items.push_back(v.stored.form(*f));
        return;
    case Share::Kind::Window:
        for (const State::FormsRead::Form& f : v.stored.byPn[size_t(share.first)])
            if (!f.updated || *f.updated >= cutoff)
                items.push_back(v.stored.form(f));
        return;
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

    QHash<QString, int> asked; // each distinct part number's place in `distinct`
    QStringList distinct;
    for (const QString& pn : pns)
        if (!asked.contains(pn)) {
            asked.insert(pn, int(distinct.size()));
            distinct << pn;
        }
    std::vector<BotView> views;
    std::vector<char> holds;
    for (auto& [id, bot] : api.bots()->snapshot()) {
        BotView v;
        v.id = id;
        v.bot = bot;
        try {
            if (bot->has_provider() && bot->has_pn_list()) {
                bot->with_search_shared([&](SearchAccess& sa) {
                    // The provider's index tells which asked part numbers the list holds (one look
                    // for them all); one walk through the list as the provider holds it, no copy,
                    // finds where each of them stands first, and ends when all are found.
                    const PartNumberList& pnList = sa.pn_list();
                    const int size = pnList.holds_each(distinct, holds);
                    const int held = int(std::count(holds.begin(), holds.end(), char(1)));
                    if (held == 0) {
                        v.listSize = size;
                    } else {
                        pnList.read_list([&](const QStringList& list) {
                            v.listSize = int(list.size());
                            for (int i = 0; i < list.size() && v.positions.size() < held; ++i) {
                                const auto it = asked.constFind(list[i]);
                                if (it != asked.constEnd() && !v.positions.contains(it.key()))
                                    v.positions.insert(it.key(), i);
                            }
                        });
                    }
                    v.cursor = pnList.cursor();
                    v.state = sa.state();
                });
                v.searches = true;
            }
        } catch (const std::exception& e) {
            v.readError = text_of(e);
        }
        v.shares.resize(size_t(distinct.size()));
        views.push_back(std::move(v));
    }
    const std::int64_t days =
        std::max<std::int64_t>(-1000000, std::min<std::int64_t>(1000000, api.available_days()));
    const QDateTime cutoff = api.now_utc().addDays(-days);

    std::string console;
    // Per distinct part number its result's status and reply text; the reply is written straight
    // to text (keys in sorted order), as the front end polls this route every second.
    std::vector<std::pair<std::string, std::string>> results(size_t(distinct.size()));
    std::vector<bool> done(size_t(distinct.size()), false);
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
        const size_t k = size_t(asked.value(pn));
        if (!pending.empty()) {
            results[k].first = "still_searching";
            results[k].second =
                "{\"message\":" +
                quoted(QStringLiteral("Still searching for %1 in %2 bot(s)").arg(pn).arg(pending.size())) +
                ",\"pending_bots\":" + compact_text(pending) + ",\"status\":\"still_searching\"}";
            done[k] = true;
        } else if (!done[k]) {
            results[k].first = "completed";
            done[k] = true;
            // What each bot gives to it; its offers are read below, for every part number at once.
            for (BotView& v : views) {
                try {
                    v.shares[k] = share_of(v, pn);
                } catch (const std::exception& e) {
                    LOG_ERROR(api_log(), QStringLiteral("Error getting items from bot %1 for pn %2: %3")
                                             .arg(v.id, pn, text_of(e)));
                    LOG_EXCEPTION(api_log(), text_of(e));
                }
            }
        }
    }
    if (!console.empty())
        console_text(console);

    // Each bot's stored offers for the completed part numbers, in one look at its space.
    for (BotView& v : views) {
        if (v.windowPns.isEmpty() && v.keys.isEmpty())
            continue;
        try {
            v.stored = SpaceIndex(v.id).forms(v.windowPns, v.keys);
        } catch (const std::exception& e) {
            for (size_t k = 0; k < v.shares.size(); ++k) {
                Share& sh = v.shares[k];
                if (sh.kind != Share::Kind::Keys && sh.kind != Share::Kind::Window)
                    continue;
                sh.kind = Share::Kind::None;
                LOG_ERROR(api_log(), QStringLiteral("Error getting items from bot %1 for pn %2: %3")
                                         .arg(v.id, distinct[int(k)], text_of(e)));
                LOG_EXCEPTION(api_log(), text_of(e));
            }
        }
    }
    std::vector<std::string_view> items;
    for (size_t k = 0; k < results.size(); ++k) {
        if (results[k].first != "completed")
            continue;
        const QString& pn = distinct[int(k)];
        try {
            items.clear();
            Json failed = Json::array();
            for (const BotView& v : views)
                offers_of(v, v.shares[k], cutoff, items, failed);
            const std::string failedText = compact_text(failed);
            size_t length = 64 + failedText.size();
            for (const std::string_view item : items)
                length += item.size() + 1;
            std::string text;
            text.reserve(length);
            text += "{\"count\":";
            text += std::to_string(items.size());
            text += ",\"failed_bots\":";
            text += failedText;
            text += ",\"items\":[";
            for (size_t i = 0; i < items.size(); ++i) {
                if (i)
                    text += ',';
                text += items[i];
            }
            text += "],\"status\":\"completed\"}";
            results[k].second = std::move(text);
        } catch (const std::exception& e) {
            const QString message =
                QStringLiteral("Error retrieving items for pn %1: %2").arg(pn, text_of(e));
            LOG_ERROR(api_log(), message);
            results[k] = {"error", "{\"message\":" + quoted(message) + ",\"status\":\"error\"}"};
        }
    }

    // The results under their part numbers' text, in its order (the reply's keys are sorted).
    std::map<std::string, size_t> byText;
    for (const QString& pn : pns)
        byText[s(pn)] = size_t(asked.value(pn));
    int pendingCount = 0, completed = 0, errorCount = 0;
    std::string overall = "completed";
    size_t length = 128;
    for (const auto& [text, k] : byText) {
        const std::string& status = results[k].first;
        if (status == "still_searching") {
            overall = "still_searching";
            ++pendingCount;
        } else if (status == "completed") {
            ++completed;
        } else {
            ++errorCount;
        }
        length += 2 * text.size() + results[k].second.size() + 8;
    }
    if (pendingCount > 0 && (completed > 0 || errorCount > 0))
        overall = "partial";
    std::string out;
    out.reserve(length + size_t(pns.size()) * 16);
    out += "{\"pn_count\":" + std::to_string(pns.size()) + ",\"processed_pns\":[";
    for (int i = 0; i < pns.size(); ++i) {
        if (i)
            out += ',';
        out += quoted(pns[i]);
    }
    out += "],\"results\":{";
    bool first = true;
    for (const auto& [text, k] : byText) {
        if (!first)
            out += ',';
        first = false;
        out += vx::text::py_json_quote(text);
        out += ':';
        out += results[k].second;
    }
    out += "},\"status\":\"" + overall + "\",\"summary\":{\"completed\":" + std::to_string(completed) +
           ",\"errors\":" + std::to_string(errorCount) + ",\"pending\":" + std::to_string(pendingCount) +
           "}}\n";
    Reply reply;
    reply.text = std::move(out);
    return reply;
}

} // namespace morvane::api
