#pragma once
// A bot's run state, the action under way, why it last waited for a person, the page being read
// and its current target. Plain base of Bot: every write goes through a compare-and-set and, when
// the value changed, the bot's one signal (changed(), emitted by Bot after the lock is released).
//
// Threads: the bot's thread writes during its passes; the control API and the monitor read and
// call the setters from theirs. The three numbers are atomics (a read never waits); the text and
// the target are kept under the bot's shared mutex (guard()), held for the copy only.
#include "morvane/constants/Constants.h"
#include "morvane/utils/ScrapedRecord.h"

#include <QString>
#include <QVariant>
#include <atomic>
#include <nlohmann/json.hpp>
#include <shared_mutex>

namespace morvane {

// Nothing yet, the search page being read ({"title": link}), or the record being visited.
struct CurrentTarget {
    enum class Kind { None, Dict, Record };
    Kind kind = Kind::None;
    nlohmann::ordered_json dict;
    RecordPtr record;
    bool operator==(const CurrentTarget& o) const {
        return kind == o.kind && (kind == Kind::Record ? record == o.record : dict == o.dict);
    }
    static CurrentTarget of_dict(nlohmann::ordered_json d) { return {Kind::Dict, std::move(d), nullptr}; }
    static CurrentTarget of_record(RecordPtr r) { return {Kind::Record, nullptr, std::move(r)}; }
};

class BotStateMachine {
public:
    BotStateMachine() = default;
    virtual ~BotStateMachine() = default;
    BotStateMachine(const BotStateMachine&) = delete;
    BotStateMachine& operator=(const BotStateMachine&) = delete;

    void set_running();
    void set_pausing();
    void set_stop();
    void set_finished();
    void set_log_in_required();
    // State ERROR, the warning chime (unless the configuration is silent), HUMAN_INTERVENE_CAPTCHA.
    void set_solve_captcha_required();
    // RUN (only from RUN or ERROR: a pause or an abort given meanwhile stands), action READ,
    // the page number as the reading view.
    void set_reading(int current_page_no);
    void set_writing();
    // Action WRITE, the record's dictionary as the target view (signal when it differs), then the
    // record itself as the target, silently. A record that gives no dictionary throws after the
    // action changed.
    void set_current_target(const RecordPtr& obj);

    bool is_running() const { return state() == BOT_STATE_RUN; }
    bool is_stopped() const { return state() == BOT_STATE_STOP; }
    bool is_finished() const { return state() == BOT_STATE_FINISHED; }
    CurrentTarget current_target() const;

    int state() const { return _state.load(); }
    int action() const { return _action.load(); }
    int human_intervene() const { return _human_intervene.load(); }
    QString current_reading_view() const;

    // The compare-and-set writes behind the view's properties.
    void write_state(int v);
    void write_action(int v);
    void write_human_intervene(int v);
    void write_current_reading_view(const QString& v);
    void write_current_target(const CurrentTarget& v);
    // RUN when the state is RUN or ERROR (the end of a person's wait), else unchanged.
    void resume_running();

protected:
    // The bot's lock and its signal.
    virtual std::shared_mutex& guard() const = 0;
    virtual void changed() = 0;
    // The target without a signal (the pull step's {"title": link}).
    void put_current_target(const CurrentTarget& v);

private:
    std::atomic<int> _state{BOT_STATE_STOP};
    std::atomic<int> _human_intervene{HUMAN_INTERVENE_NONE};
    std::atomic<int> _action{BOT_ACTION_READ};
    QString _current_reading_view;
    CurrentTarget _current_target;
};

} // namespace morvane
