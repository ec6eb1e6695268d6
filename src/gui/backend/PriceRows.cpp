#include "gui/backend/PriceRows.h"

#include "lib/http/HttpClient.h"
#include "lib/text/PyText.h"
#include "logger/Logger.h"

#include <algorithm>
#include <iostream>

namespace gui::backend {

namespace {

const char* const NA = "N/A";

Json row(const Json& supplier, const Json& pn, const Json& desc, const Json& qty, const Json& price,
         const std::string& status) {
    // The six names are distinct: the members go straight in, in their order.
    Json r(Json::value_t::object);
    auto& m = r.get_ref<Json::object_t&>();
    m.reserve(6);
    m.emplace_back("supplier", supplier);
    m.emplace_back("pn", pn);
    m.emplace_back("desc", desc);
    m.emplace_back("qty", qty);
    m.emplace_back("price", price);
    m.emplace_back("status", status);
    return r;
}

Json plain_row(const Json& supplier, const QString& pn, const std::string& status) {
    return row(supplier, pn.toStdString(), NA, NA, NA, status);
}

std::string text(const Json& v) {
    // Plain ASCII text reads back unchanged; anything else takes the full conversion.
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return s;
    }
    return vx::text::py_str(v).toStdString();
}

// A member of a mapping; the mapping must be one (anything else is a malformed reply).
const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object())
        throw std::runtime_error(std::string("'") + obj.type_name() + "' object has no attribute 'get'");
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

const Json& list_of(const Json& v) {
    if (!v.is_array())
        throw std::runtime_error(std::string("expected a list, got ") + v.type_name());
    return v;
}

const Json& first_present(const Json& obj, std::initializer_list<const char*> keys, const Json& fallback) {
    for (const char* k : keys)
        if (const Json* v = member(obj, k))
            return *v;
    return fallback;
}

bool is_empty_reply(const Json& v) {
    return v.is_null() || (v.is_boolean() && !v.get<bool>()) || (v.is_number() && v == 0) ||
           ((v.is_string() || v.is_array() || v.is_object()) && v.empty());
}

long as_count(const Json* v) {
    if (!v || v->is_null())
        return 0;
    if (!v->is_number())
        throw std::runtime_error("a page count is not a number: " + v->dump());
    return v->get<long>();
}

} // namespace

Json create_searching_results(const QString& pn, const Json& pending_bots) {
    Json rows = Json::array();
    for (const Json& bot : list_of(pending_bots)) {
        const Json* id = member(bot, "bot_id");
        if (!id)
            throw std::runtime_error("'bot_id'");
        const long page = as_count(member(bot, "current_page"));
        const long total = as_count(member(bot, "total_pages"));
        const std::string progress =
            total > 0 ? std::to_string(page) + "/" + std::to_string(total) : std::string("Searching...");
        rows.push_back(plain_row(*id, pn, "Searching (" + progress + ")"));
    }
    return rows;
}

Json create_completed_results(const plugin::MorvaneAPI& api, const QString& pn, const Json& items,
                              const Json& failed_bots) {
    Json rows = Json::array();
    std::vector<std::string> failedIds;
    Json failedRows = Json::array();
    for (const Json& f : failed_bots.is_null() ? Json::array() : list_of(failed_bots)) {
        const Json* id = member(f, "bot_id");
        const Json* message = member(f, "message");
        failedIds.push_back(id ? text(*id) : std::string());
        failedRows.push_back(
            plain_row(id ? *id : Json("Error"), pn,
                      "Error: " + (message ? text(*message) : std::string("Unknown error"))));
    }
    const auto withFailures = [&](Json r) {
        for (Json& f : failedRows)
            r.push_back(std::move(f));
        return r;
    };
    const Json none(NA);
    const Json unknown("Unknown");
    if (!items.is_null() && !list_of(items).empty()) {
        rows.get_ref<Json::array_t&>().reserve(items.size() + failedRows.size());
        for (const Json& item : items) {
            const Json& supplier = first_present(item, {"host", "bot_id", "supplier"}, unknown);
            const Json* itemPn = member(item, "pn");
            const Json* location = member(item, "location");
            const bool placeholder = location && location->is_string() && *location == PLACEHOLDER_LOCATION;
            rows.push_back(row(supplier, itemPn ? *itemPn : Json(pn.toStdString()),
                               first_present(item, {"description", "desc"}, none),
                               text(first_present(item, {"qty", "quantity"}, none)),
                               text(first_present(item, {"price", "unit_price"}, none)),
                               placeholder ? "Not Found" : "Found"));
        }
        return withFailures(std::move(rows));
    }
    try {
        const Json bots = api.get_all_bots();
        const Json* list = member(bots, "bots");
        for (const Json& bot : list ? list_of(*list) : Json::array()) {
            const Json* id = bot.is_object() ? member(bot, "id") : nullptr;
            const Json supplier = id ? *id : Json(text(bot));
            if (std::find(failedIds.begin(), failedIds.end(), text(supplier)) == failedIds.end())
                rows.push_back(plain_row(supplier, pn, "No results"));
        }
    } catch (const std::exception& e) {
        LOG_ERROR(vx::log::get_logger(QStringLiteral("gui.backend.Morvane")),
                  QStringLiteral("Error getting bot list: ") + QString::fromStdString(e.what()));
        rows.push_back(plain_row("Unknown", pn, "No results"));
    }
    return withFailures(std::move(rows));
}

Json create_error_results(const QString& pn, const QString& error_message) {
    return Json::array({plain_row("Error", pn, "Error: " + error_message.toStdString())});
}

Json create_error_results_for_list(const QStringList& pn_list, const QString& error_message) {
    Json rows = Json::array();
    for (const QString& pn : pn_list)
        rows.push_back(create_error_results(pn, error_message)[0]);
    return rows;
}

Json create_offline_results(const QString& pn) {
    Json rows = Json::array();
    for (const char* bot : {"bot1", "bot2", "bot3"})
        rows.push_back(plain_row(bot, pn, "Offline"));
    return rows;
}

Json create_offline_results_for_list(const QStringList& pn_list) {
    Json rows = Json::array();
    for (const QString& pn : pn_list)
        for (Json& r : create_offline_results(pn))
            rows.push_back(std::move(r));
    return rows;
}

PnListStatus check_pn_list_status(const plugin::MorvaneAPI& api, const QStringList& pn_list) {
    Json pns = Json::array();
    for (const QString& pn : pn_list)
        pns.push_back(pn.toStdString());
    PnListStatus out;
    try {
        Json reply = api.get_list_price(pns);
        Json* results = reply.is_object() && !is_empty_reply(reply)
                            ? const_cast<Json*>(member(reply, "results"))
                            : nullptr;
        if (!results) {
            out.rows = create_error_results_for_list(pn_list, QStringLiteral("Invalid API response"));
            return out;
        }
        if (!results->is_object())
            throw std::runtime_error(std::string("'") + results->type_name() +
                                     "' object has no attribute 'get'");
        for (int i = 0; i < pn_list.size(); ++i) {
            const QString& pn = pn_list[i];
            const auto it = results->find(pn.toStdString());
            static const Json noEntry = Json::object();
            Json* entry = it == results->end() ? nullptr : &*it;
            const Json& seen = entry ? *entry : noEntry;
            Json* items = entry ? const_cast<Json*>(member(*entry, "items")) : nullptr;
            if (items)
                list_of(*items);
            const Json* status = member(seen, "status");
            const Json word = status ? *status : Json("error");
            Json rows;
            if (word == "still_searching") {
                const Json* pending = member(seen, "pending_bots");
                rows = create_searching_results(pn, pending ? *pending : Json::array());
                out.pending = true;
            } else if (word == "completed") {
                const Json* failed = member(seen, "failed_bots");
                rows = create_completed_results(api, pn, items ? *items : Json::array(),
                                                failed ? *failed : Json::array());
            } else if (word == "error") {
                const Json* message = member(seen, "message");
                rows = create_error_results(pn, message ? vx::text::py_str(*message)
                                                        : QStringLiteral("Unknown error"));
            } else {
                rows = create_error_results(pn, QStringLiteral("Unknown status: ") + vx::text::py_str(word));
            }
            for (Json& r : rows)
                out.rows.push_back(std::move(r));
            // The reply is ours: its offers move over once the rows are made from them, unless
            // the part number comes again further down the list (that entry is read again).
            if (items) {
                const bool again = pn_list.indexOf(pn, i + 1) >= 0;
                for (Json& offer : *items)
                    out.offers.push_back(again ? offer : std::move(offer));
            }
        }
        return out;
    } catch (const std::exception& e) {
        const QString err = QString::fromStdString(e.what());
        std::cout << "Error searching for PN list " << vx::text::py_repr(pns).toStdString() << ": "
                  << err.toStdString() << std::endl;
        PnListStatus failed;
        failed.rows = create_error_results_for_list(pn_list, err);
        failed.unreachable = dynamic_cast<const vx::http::Error*>(&e) != nullptr;
        return failed;
    }
}

} // namespace gui::backend
