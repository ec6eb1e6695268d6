#pragma once
// A stand-in bot for the control API's tests: every value the API reads is a field the test
// sets, every call the API makes is counted, and each operation can be made to fail. The search
// values follow a part-number provider's rules (a new list puts the cursor at 0; appends and
// removals leave it), guarded by one mutex like a real bot's.
#include "morvane/api/BotHandle.h"

#include <QString>
#include <QStringList>
#include <map>
#include <mutex>
#include <optional>

namespace vxtest {

class BotHandleDouble : public morvane::api::BotHandle {
public:
    using Json = nlohmann::ordered_json;

    explicit BotHandleDouble(std::optional<QString> name = QString());

    // What the API reads. Change these under mx (or before the server runs).
    mutable std::mutex mx;
    std::optional<QString> botName;
    int botState = 0;
    QString botMessage = QStringLiteral("None");
    int botAction = 0;
    Json currentTarget; // null: the "NA" placeholder
    bool provider = true;
    bool pnList = true;
    bool puller = true;
    QStringList list;
    int cursor = 0;
    int pageCounter = 0;
    int bound = 1;
    std::map<QString, morvane::api::SearchNote> notes;

    // Failures: a non-empty text makes that operation throw std::runtime_error with it.
    QString startError, pauseError, abortError, listError;
    bool stateUnreadable = false; // state() and status() throw

    // What the API did.
    int starts = 0, pauses = 0, aborts = 0, markRunning = 0, withSearch = 0;

    morvane::api::BotStatus status() const override;
    std::optional<QString> name() const override;
    int state() const override;
    void start() override;
    void pause() override;
    void abort() override;
    bool has_provider() const override;
    bool has_pn_list() const override;
    bool has_puller() const override;
    void with_search(const std::function<void(morvane::api::SearchAccess&)>& fn) override;
    std::optional<morvane::api::SearchNote> search_note(const QString& pn) const override;

    // A consistent copy of the search values.
    struct Snapshot {
        QStringList list;
        int cursor, pageCounter, bound, state, starts;
    };
    Snapshot snapshot() const;
};

} // namespace vxtest
