// POST /bots/pn_list/append: every bot's list grows by the part numbers it does not hold yet.
// Per bot, the appends and the bound (raised to the new length) are made whole in one
// with_search, the state set running in the same step when anything was appended; then the bot
// is started once per appended part number. The cursor and the page counter stay, so the bot
// reaches the new part numbers after those still waiting.
#include "morvane/api/Handlers.h"

#include <QHash>

namespace morvane::api {

namespace {

QString text_of(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

Json outcome(const char* status, const QString& message) {
    return Json{{"status", status}, {"message", s(message)}};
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
    QHash<QString, int> lastOccurrence;
    for (int i = 0; i < n; ++i)
        lastOccurrence[pns[i]] = i;

    long long added = 0, existing = 0, errors = 0;
    Json results = Json::object();
    for (const auto& [id, bot] : bots) {
        long long botAdded = 0, botExisting = 0, botErrors = 0;
        try {
            if (!bot->has_provider()) {
                results[s(id)] = status_error(QStringLiteral("Bot does not have a _provider attribute"));
                ++errors;
                continue;
            }
            if (!bot->has_pn_list())
                throw std::runtime_error("Bot provider does not have pn_list attribute");
            Json processed = Json::object();
            std::vector<int> appended; // positions in pns
            int newSize = 0;
            bot->with_search([&](SearchAccess& sa) {
                QStringList list = sa.list();
                for (int i = 0; i < n; ++i) {
                    const QString& pn = pns[i];
                    if (list.contains(pn)) {
                        processed[s(pn)] =
                            outcome("already_exists",
                                    QStringLiteral("Part number '%1' already exists in the list").arg(pn));
                        ++botExisting;
                    } else {
                        sa.append(pn);
                        list << pn;
                        processed[s(pn)] =
                            outcome("success", QStringLiteral("Part number '%1' added to the list").arg(pn));
                        ++botAdded;
                        appended.push_back(i);
                    }
                }
                if (sa.has_puller())
                    sa.set_bound(int(list.size()));
                if (!appended.empty())
                    sa.mark_running();
                newSize = int(list.size());
            });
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
                        processed[s(pn)] = status_error(text_of(e));
                    ++botErrors;
                }
            }
            const char* status = botErrors == 0 ? (botAdded > 0 ? "success" : "no_changes")
                                                : (botAdded > 0 ? "partial_success" : "error");
            results[s(id)] =
                Json{{"status", status},
                     {"processed_pns", processed},
                     {"success_count", botAdded},
                     {"already_exists_count", botExisting},
                     {"error_count", botErrors},
                     {"new_list_size", newSize},
                     {"message",
                      QStringLiteral("Processed %1 part numbers: %2 added, %3 already existed, %4 errors")
                          .arg(n)
                          .arg(botAdded)
                          .arg(botExisting)
                          .arg(botErrors)
                          .toStdString()}};
            added += botAdded;
            existing += botExisting;
            errors += botErrors;
        } catch (const std::exception& e) {
            LOG_ERROR(api_log(), QStringLiteral("Error processing bot %1: %2").arg(id, text_of(e)));
            results[s(id)] = status_error(text_of(e));
            added += botAdded;
            existing += botExisting;
            errors += botErrors + n;
        }
    }
    Json processedList = Json::array();
    for (const QString& pn : pns)
        processedList.push_back(s(pn));
    return {200, Json{{"status", "completed"},
                      {"message",
                       QStringLiteral(
                           "Processed %1 part numbers for all bots: %2 added, %3 already existed, %4 errors")
                           .arg(n)
                           .arg(added)
                           .arg(existing)
                           .arg(errors)
                           .toStdString()},
                      {"processed_pns", processedList},
                      {"pn_count", n},
                      {"success_count", added},
                      {"already_exists_count", existing},
                      {"error_count", errors},
                      {"results", results}}};
}

} // namespace morvane::api
