// POST /bots/pn_list/append: every bot's list grows by the part numbers it does not hold yet.
// Per bot, the appends and the bound (raised to the new length) are made whole in one
// with_search, the state set running in the same step when anything was appended; then the bot
// is started once per appended part number. The cursor and the page counter stay, so the bot
// reaches the new part numbers after those still waiting. A bot that holds them all already is
// only looked at, under the shared lock.
//
// The front end calls this route for every request for quotation, so its reply is written
// straight to text (keys in sorted order, as every reply), without a JSON tree.
#include "morvane/api/Handlers.h"

#include "lib/text/PyJson.h"

#include <QHash>
#include <algorithm>
#include <map>

namespace morvane::api {

namespace {

struct Outcome {
    const char* status;
    std::string message;
};

struct BotResult {
    bool failed = false;  // the {"status": "error", "message": ...} form
    bool heldAll = false; // the bot held every part number: the shared "already exists" form
    std::string message;
    const char* status = "processing";
    std::map<std::string, Outcome> processed; // sorted by part number
    long long added = 0, existing = 0, errors = 0;
    int newSize = 0;
};

void quote(std::string& out, const std::string& text) {
    vx::text::py_json_quote_into(out, text);
}

void error_form(std::string& out, const std::string& message) {
    out += "{\"message\":";
    quote(out, message);
    out += ",\"status\":\"error\"}";
}

void write_outcome(std::string& out, const std::string& pn, const char* status, const std::string& message) {
    quote(out, pn);
    out += ":{\"message\":";
    quote(out, message);
    out += ",\"status\":\"";
    out += status;
    out += "\"}";
}

// heldAll: the processed_pns object of a bot that held every part number, written once per
// request for all such bots.
void write_bot(std::string& out, const BotResult& r, const std::string& heldAll) {
    if (r.failed) {
        error_form(out, r.message);
        return;
    }
    out += "{\"already_exists_count\":";
    out += std::to_string(r.existing);
    out += ",\"error_count\":";
    out += std::to_string(r.errors);
    out += ",\"message\":";
    quote(out, r.message);
    out += ",\"new_list_size\":";
    out += std::to_string(r.newSize);
    out += ",\"processed_pns\":{";
    if (r.heldAll) {
        out += heldAll;
    } else {
        bool first = true;
        for (const auto& [pn, o] : r.processed) {
            if (!first)
                out += ',';
            first = false;
            write_outcome(out, pn, o.status, o.message);
        }
    }
    out += "},\"status\":\"";
    out += r.status;
    out += "\",\"success_count\":";
    out += std::to_string(r.added);
    out += '}';
}

} // namespace

Reply append_pn_to_list(Api& api, const RequestCtx& ctx) {
    const auto bots = api.bots()->snapshot();
    if (bots.empty())
        return {404, error_body(QStringLiteral("No bots registered"))};
    const Json& body = ctx.json();
    if (!truthy(body))
        return {400, error_body(QStringLiteral("Invalid request. Expected JSON data"))};
    require_object(body);
    const std::optional<QStringList> named = named_pns(body);
    if (!named)
        return {400, error_body(QStringLiteral("Invalid request. Expected 'pn' or 'pns' field"))};
    const QStringList& pns = *named;
    const int n = int(pns.size());
    std::vector<std::string> pnText;
    pnText.reserve(size_t(n));
    for (const QString& pn : pns)
        pnText.push_back(pn.toStdString());
    QHash<QString, int> lastOccurrence;
    for (int i = 0; i < n; ++i)
        lastOccurrence[pns[i]] = i;
    QHash<QString, int> distinct; // part number -> its number among the distinct ones
    QStringList distinctList;     // the distinct ones in that order
    for (const QString& pn : pns)
        if (!distinct.contains(pn)) {
            distinct.insert(pn, int(distinct.size()));
            distinctList << pn;
        }
    const auto added_msg = [](const QString& pn) {
        return "Part number '" + pn.toStdString() + "' added to the list";
    };
    const auto exists_msg = [](const QString& pn) {
        return "Part number '" + pn.toStdString() + "' already exists in the list";
    };

    long long added = 0, existing = 0, errors = 0;
    std::map<std::string, BotResult> results;
    std::vector<char> held;
    for (const auto& [id, bot] : bots) {
        BotResult& r = results[s(id)];
        try {
            if (!bot->has_provider()) {
                r.failed = true;
                r.message = "Bot does not have a _provider attribute";
                ++errors;
                continue;
            }
            if (!bot->has_pn_list())
                throw std::runtime_error("Bot provider does not have pn_list attribute");
            std::vector<int> appended; // positions in pns
            // A bot that holds every part number (and whose bound is its length) changes not: the
            // provider answers from its index, in one look, nothing is copied or walked.
            const bool unchanged = bot->read_search([&](SearchAccess& sa) {
                const int size = sa.pn_list().holds_each(distinctList, held);
                if (std::find(held.begin(), held.end(), char(0)) != held.end())
                    return false;
                if (sa.has_puller() && sa.bound() != size)
                    return false;
                r.heldAll = true;
                r.existing = n;
                r.newSize = size;
                return true;
            });
            if (!unchanged) {
                r.processed.clear();
                r.existing = 0;
                bot->with_search([&](SearchAccess& sa) {
                    QStringList list = sa.pn_list().list();
                    for (int i = 0; i < n; ++i) {
                        const QString& pn = pns[i];
                        if (list.contains(pn)) {
                            r.processed[pnText[size_t(i)]] = {"already_exists", exists_msg(pn)};
                            ++r.existing;
                        } else {
                            sa.pn_list().append(pn);
                            list << pn;
                            r.processed[pnText[size_t(i)]] = {"success", added_msg(pn)};
                            ++r.added;
                            appended.push_back(i);
                        }
                    }
                    if (sa.has_puller() && sa.bound() != list.size())
                        sa.set_bound(int(list.size()));
                    if (!appended.empty())
                        sa.mark_running();
                    r.newSize = int(list.size());
                });
            }
            for (int i : appended) {
                const QString& pn = pns[i];
                try {
                    LOG_INFO(api_log(), QStringLiteral("Appended '%1' to bot %2's pn_list").arg(pn, id));
                    bot->start();
                } catch (const std::exception& e) {
                    LOG_ERROR(
                        api_log(),
                        QStringLiteral("Error appending pn '%1' to bot %2: %3").arg(pn, id, text_of(e)));
                    // The outcome shown is the one of the part number's last occurrence.
                    if (lastOccurrence.value(pn) == i)
                        r.processed[pnText[size_t(i)]] = {"error", e.what()};
                    ++r.errors;
                }
            }
            r.status = r.errors == 0 ? (r.added > 0 ? "success" : "no_changes")
                                     : (r.added > 0 ? "partial_success" : "error");
            r.message = "Processed " + std::to_string(n) + " part numbers: " + std::to_string(r.added) +
                        " added, " + std::to_string(r.existing) + " already existed, " +
                        std::to_string(r.errors) + " errors";
            added += r.added;
            existing += r.existing;
            errors += r.errors;
        } catch (const std::exception& e) {
            LOG_ERROR(api_log(), QStringLiteral("Error processing bot %1: %2").arg(id, text_of(e)));
            added += r.added;
            existing += r.existing;
            errors += r.errors + n;
            r.failed = true;
            r.message = e.what();
        }
    }

    std::string out = "{\"already_exists_count\":" + std::to_string(existing) +
                      ",\"error_count\":" + std::to_string(errors) + ",\"message\":";
    quote(out, "Processed " + std::to_string(n) + " part numbers for all bots: " + std::to_string(added) +
                   " added, " + std::to_string(existing) + " already existed, " + std::to_string(errors) +
                   " errors");
    out += ",\"pn_count\":" + std::to_string(n) + ",\"processed_pns\":[";
    for (int i = 0; i < n; ++i) {
        if (i)
            out += ',';
        quote(out, pnText[size_t(i)]);
    }
    out += "],\"results\":{";
    std::string heldAll;
    for (const auto& [id, r] : results)
        if (r.heldAll) {
            std::vector<int> order; // one per part number, sorted as the reply's keys
            order.reserve(distinct.size());
            for (auto it = distinct.constBegin(); it != distinct.constEnd(); ++it)
                order.push_back(lastOccurrence.value(it.key()));
            std::sort(order.begin(), order.end(),
                      [&](int a, int b) { return pnText[size_t(a)] < pnText[size_t(b)]; });
            bool firstPn = true;
            for (int i : order) {
                if (!firstPn)
                    heldAll += ',';
                firstPn = false;
                write_outcome(heldAll, pnText[size_t(i)], "already_exists", exists_msg(pns[i]));
            }
            break;
        }
    bool first = true;
    for (const auto& [id, r] : results) {
        if (!first)
            out += ',';
        first = false;
        quote(out, id);
        out += ':';
        write_bot(out, r, heldAll);
    }
    out += "},\"status\":\"completed\",\"success_count\":" + std::to_string(added) + "}\n";
    Reply reply{200, nullptr};
    reply.text = std::move(out);
    return reply;
}

} // namespace morvane::api
