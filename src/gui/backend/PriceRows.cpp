/*
 * Turns the engine's price replies into rows for display, each a mapping with the same six
 * members. check_pn_list_status asks for a whole list in one request and sends each part number's
 * entry, by its status word, to the searching, completed or error builder. The create_ functions
 * wrap the same builders for callers that already hold the data. Builders append to the list they
 * are given, so rows follow the order of the part numbers. A malformed reply throws from the small
 * accessors, and check_pn_list_status turns that into one error row per part number.
 */
#include "gui/backend/PriceRows.h"

#include "lib/http/HttpClient.h"
#include "lib/text/JsonVariant.h"
#include "lib/text/PyText.h"
#include "logger/Logger.h"

#include <algorithm>
#include <iostream>

namespace gui::backend {

namespace {

// A row's members, inserted in the mapping's own (sorted) order. The names and "N/A" are static
// texts: no row allocates them.
QVariant row(const QVariant& supplier, const QVariant& pn, const QVariant& desc, const QVariant& qty,
             const QVariant& price, const QString& status) {
    QVariantMap m;
    m.insert(QStringLiteral("desc"), desc);
    m.insert(QStringLiteral("pn"), pn);
    m.insert(QStringLiteral("price"), price);
    m.insert(QStringLiteral("qty"), qty);
    m.insert(QStringLiteral("status"), status);
    m.insert(QStringLiteral("supplier"), supplier);
    return m;
}

QString na() {
    return QStringLiteral("N/A");
}

// A reply value as the editor reads it (a text, a number, null, a list or a mapping).
QVariant value_of(const Json& v) {
    if (v.is_string())
        return QString::fromStdString(v.get_ref<const std::string&>());
    return vx::text::json_to_variant(v);
}

// Makes a row without an offer: description, quantity and price all read "N/A", and the status
// carries the message.
void add_plain_row(Rows& rows, const QVariant& supplier, const QString& pn, const QString& status) {
    const QString none = na();
    rows.push_back(row(supplier, pn, none, none, none, status));
}

// The value's text when it is plain ASCII text, which reads back unchanged; null otherwise.
const std::string* ascii_text(const Json& v) {
    if (!v.is_string())
        return nullptr;
    const std::string& s = v.get_ref<const std::string&>();
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // the comparison. An empty string counts as ASCII.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })
               ? &s
               : nullptr;
}

// The value as text; anything but plain ASCII text takes the full conversion.
std::string text(const Json& v) {
    if (const std::string* s = ascii_text(v))
        return *s;
    return vx::text::py_str(v).toStdString();
}

// The same as a Qt text, for a row's quantity and price.
QString qtext(const Json& v) {
    // Latin-1 decoding is exact here because every byte is known to be below 0x80.
    if (const std::string* s = ascii_text(v))
        return QString::fromLatin1(s->data(), int(s->size()));
    return vx::text::py_str(v);
}

// A member of a mapping; the mapping must be one (anything else is a malformed reply).
const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object())
        throw std::runtime_error(std::string("'") + obj.type_name() + "' object has no attribute 'get'");
    const auto it = obj.find(key);
    // Null means that the key is absent; a key holding JSON null gives a valid pointer to that
    // null. The pointer leads into obj and lives no longer than it.
    return it == obj.end() ? nullptr : &*it;
}

const Json& list_of(const Json& v) {
    if (!v.is_array())
        throw std::runtime_error(std::string("expected a list, got ") + v.type_name());
    return v;
}

// The first key that exists wins, even when its value is null: {"qty": null, "quantity": 5} gives
// the null. The result refers into obj or to fallback, so both must outlive its use.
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

// An absent or null count reads as 0, and any other value that is not a number throws. A fraction
// is cut off, so 2.7 becomes 2.
long as_count(const Json* v) {
    if (!v || v->is_null())
        return 0;
    if (!v->is_number())
        throw std::runtime_error("a page count is not a number: " + v->dump());
    return v->get<long>();
}

// The rows of pn while bots search it, added to rows.
void add_searching_rows(Rows& rows, const QString& pn, const Json& pending_bots) {
    for (const Json& bot : list_of(pending_bots)) {
        const Json* id = member(bot, "bot_id");
        // A bot without an id makes the whole reply malformed: in check_pn_list_status the
        // exception replaces the rows of all part numbers with error rows.
        if (!id)
            throw std::runtime_error("'bot_id'");
        const long page = as_count(member(bot, "current_page"));
        const long total = as_count(member(bot, "total_pages"));
        // Page 2 of 5 gives the status "Searching (2/5)"; with no known total it reads "Searching
        // (Searching...)".
        const QString progress = total > 0 ? QString::number(page) + QLatin1Char('/') + QString::number(total)
                                           : QStringLiteral("Searching...");
        add_plain_row(rows, value_of(*id), pn, QStringLiteral("Searching (") + progress + QLatin1Char(')'));
    }
}

void add_error_row(Rows& rows, const QString& pn, const QString& error_message) {
    add_plain_row(rows, QStringLiteral("Error"), pn, QStringLiteral("Error: ") + error_message);
}

// The three bot names are fixed, since these rows are made without asking the engine which bots it
// has.
void add_offline_rows(Rows& rows, const QString& pn) {
    for (const char* bot : {"bot1", "bot2", "bot3"})
        add_plain_row(rows, QString::fromLatin1(bot), pn, QStringLiteral("Offline"));
}

// With offers, the rows are one per offer, then the failed bots. Without offers, each bot that did
// not fail gets "No results", then come the failed ones: with bot1, bot2 and bot3 listed and bot2
// failed, the order is bot1, bot3, bot2.
void add_completed_rows(Rows& rows, const plugin::MorvaneAPI& api, const QString& pn, const Json& items,
                        const Json& failed_bots) {
    std::vector<std::string> failedIds;
    Rows failedRows;
    // Both branches yield a temporary Json, a copy in the second case, which the range-for keeps
    // alive for the whole loop.
    for (const Json& f : failed_bots.is_null() ? Json::array() : list_of(failed_bots)) {
        const Json* id = member(f, "bot_id");
        const Json* message = member(f, "message");
        // Ids are kept as text so that a numeric id 2 here matches an id "2" in the bot list
        // below.
        failedIds.push_back(id ? text(*id) : std::string());
        add_plain_row(failedRows, id ? value_of(*id) : QVariant(QStringLiteral("Error")), pn,
                      QStringLiteral("Error: ") +
                          (message ? qtext(*message) : QStringLiteral("Unknown error")));
    }
    const Json none("N/A");
    const Json unknown("Unknown");
    if (!items.is_null() && !list_of(items).empty()) {
        rows.reserve(rows.size() + int(items.size()) + failedRows.size());
        for (const Json& item : items) {
            const Json& supplier = first_present(item, {"host", "bot_id", "supplier"}, unknown);
            const Json* itemPn = member(item, "pn");
            const Json* location = member(item, "location");
            // A placeholder offer still gets its row, but with the status "Not Found".
            const bool placeholder = location && location->is_string() && *location == PLACEHOLDER_LOCATION;
            rows.push_back(row(value_of(supplier), itemPn ? value_of(*itemPn) : QVariant(pn),
                               value_of(first_present(item, {"description", "desc"}, none)),
                               qtext(first_present(item, {"qty", "quantity"}, none)),
                               qtext(first_present(item, {"price", "unit_price"}, none)),
                               placeholder ? QStringLiteral("Not Found") : QStringLiteral("Found")));
        }
        rows += failedRows;
        // One offer is enough to skip the bot list request, so bots that found nothing get no row
        // in this case.
        return;
    }
    try {
        // This is a further request to the engine, made for each completed part number that has no
        // offers.
        const Json bots = api.get_all_bots();
        const Json* list = member(bots, "bots");
        for (const Json& bot : list ? list_of(*list) : Json::array()) {
            // A list entry may be a mapping with an id or a bare value; anything without an id is
            // named by its own text.
            const Json* id = bot.is_object() ? member(bot, "id") : nullptr;
            const Json supplier = id ? *id : Json(text(bot));
            if (std::find(failedIds.begin(), failedIds.end(), text(supplier)) == failedIds.end())
                add_plain_row(rows, value_of(supplier), pn, QStringLiteral("No results"));
        }
    } catch (const std::exception& e) {
        LOG_ERROR(vx::log::get_logger(QStringLiteral("gui.backend.Morvane")),
                  QStringLiteral("Error getting bot list: ") + QString::fromStdString(e.what()));
        // The failure is handled here so that it costs this part number one row instead of turning
        // the whole list into errors. Rows already added by the loop stay.
        add_plain_row(rows, QStringLiteral("Unknown"), pn, QStringLiteral("No results"));
    }
    rows += failedRows;
}

} // namespace

Rows create_searching_results(const QString& pn, const Json& pending_bots) {
    Rows rows;
    add_searching_rows(rows, pn, pending_bots);
    return rows;
}

Rows create_completed_results(const plugin::MorvaneAPI& api, const QString& pn, const Json& items,
                              const Json& failed_bots) {
    Rows rows;
    add_completed_rows(rows, api, pn, items, failed_bots);
    return rows;
}

Rows create_error_results(const QString& pn, const QString& error_message) {
    Rows rows;
    add_error_row(rows, pn, error_message);
    return rows;
}

Rows create_error_results_for_list(const QStringList& pn_list, const QString& error_message) {
    Rows rows;
    rows.reserve(pn_list.size());
    for (const QString& pn : pn_list)
        add_error_row(rows, pn, error_message);
    return rows;
}

Rows create_offline_results(const QString& pn) {
    Rows rows;
    add_offline_rows(rows, pn);
    return rows;
}

Rows create_offline_results_for_list(const QStringList& pn_list) {
    Rows rows;
    // The factor 3 matches the three rows that add_offline_rows appends per part number.
    rows.reserve(3 * pn_list.size());
    for (const QString& pn : pn_list)
        add_offline_rows(rows, pn);
    return rows;
}

// Asks for all part numbers at once and returns their rows, the offers found and whether a search
// is still pending. Exceptions derived from std::exception do not leave it: they become error
// rows.
PnListStatus check_pn_list_status(const plugin::MorvaneAPI& api, const QStringList& pn_list) {
    Json pns = Json::array();
    for (const QString& pn : pn_list)
        pns.push_back(pn.toStdString());
    PnListStatus out;
    try {
        Json reply = api.get_list_price(pns);
        // Casting const away is valid because reply itself is not const; the offers are moved out
        // of it further down.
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
            // A part number missing from the reply is read as an empty entry, so it has no status
            // and ends as an "Unknown error" row.
            static const Json noEntry = Json::object();
            Json* entry = it == results->end() ? nullptr : &*it;
            const Json& seen = entry ? *entry : noEntry;
            Json* items = entry ? const_cast<Json*>(member(*entry, "items")) : nullptr;
            // Checked whatever the status is: items that are present but not a list, null
            // included, throw before any row of this part number is made.
            if (items)
                list_of(*items);
            const Json* status = member(seen, "status");
            const Json word = status ? *status : Json("error");
            if (word == "still_searching") {
                const Json* pending = member(seen, "pending_bots");
                add_searching_rows(out.rows, pn, pending ? *pending : Json::array());
                // One part number still being searched marks the whole list as pending.
                out.pending = true;
            } else if (word == "completed") {
                const Json* failed = member(seen, "failed_bots");
                add_completed_rows(out.rows, api, pn, items ? *items : Json::array(),
                                   failed ? *failed : Json::array());
            } else if (word == "error") {
                const Json* message = member(seen, "message");
                add_error_row(out.rows, pn,
                              message ? vx::text::py_str(*message) : QStringLiteral("Unknown error"));
            } else {
                add_error_row(out.rows, pn, QStringLiteral("Unknown status: ") + vx::text::py_str(word));
            }
            // The reply is ours: its offers move over once the rows are made from them, unless
            // the part number comes again further down the list (that entry is read again).
            if (items) {
                // For the list A, B, A the first A copies its offers and the last one moves them,
                // so both passes see complete offers and out.offers holds A's twice.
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
        // A fresh result drops the rows and offers gathered before the exception, so the caller
        // gets exactly one error row per part number and no partial offers.
        PnListStatus failed;
        failed.rows = create_error_results_for_list(pn_list, err);
        // Only an error of the HTTP client's own type counts as unreachable; a malformed reply
        // leads to the same kind of rows with this flag false.
        failed.unreachable = dynamic_cast<const vx::http::Error*>(&e) != nullptr;
        return failed;
    }
}

} // namespace gui::backend
