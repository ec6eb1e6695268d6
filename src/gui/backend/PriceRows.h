#pragma once
// The rows a price search shows, made from the engine's /pn_price reply: one row per bot still
// searching a part number, per offer found, or per failure. A row is a mapping (QVariantMap) of
// exactly supplier, pn, desc, qty, price and status (QML binds to the names), made straight in
// the form the editor shows. No Qt GUI: the bot-engine part calls these from its pass thread and
// hands the results to the GUI thread.
#include "plugin/MorvaneAPI.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace gui::backend {

using Json = nlohmann::ordered_json;

// The location an offer has when the engine found none: such a line is priced again.
inline constexpr const char* PLACEHOLDER_LOCATION = "Not found (Vandrelix)";

using Rows = QVariantList;

struct PnListStatus {
    Rows rows;
    bool pending = false;        // at least one part number is still being searched
    Json offers = Json::array(); // every offer of every part number, in part-number order
    // No connection or a time-out: the engine could not be asked (rows are error rows).
    bool unreachable = false;
};

// Never throws: a failed request or a reply of an unexpected shape gives error rows for the
// whole list (and prints "Error searching for PN list [...]: <error>"); a reply without results
// gives the rows "Error: Invalid API response".
PnListStatus check_pn_list_status(const plugin::MorvaneAPI& api, const QStringList& pn_list);

Rows create_searching_results(const QString& pn, const Json& pending_bots);
// No offers: one "No results" row per bot the engine lists ("Unknown" when that fails). Then one
// error row per bot of failed_bots ({bot_id, message}): a bot whose search failed never reads as
// "No results".
Rows create_completed_results(const plugin::MorvaneAPI& api, const QString& pn, const Json& items,
                              const Json& failed_bots = Json::array());
Rows create_error_results(const QString& pn, const QString& error_message);
Rows create_error_results_for_list(const QStringList& pn_list, const QString& error_message);
Rows create_offline_results(const QString& pn);
Rows create_offline_results_for_list(const QStringList& pn_list);

} // namespace gui::backend
