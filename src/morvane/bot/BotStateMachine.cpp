#include "morvane/bot/BotStateMachine.h"

#include "morvane/utils/Sounds.h"

#include <mutex>

namespace morvane {

void BotStateMachine::write_state(int v) {
    if (_state.exchange(v) != v)
        changed();
}

void BotStateMachine::write_action(int v) {
    if (_action.exchange(v) != v)
        changed();
}

void BotStateMachine::write_human_intervene(int v) {
    if (_human_intervene.exchange(v) != v)
        changed();
}

void BotStateMachine::write_current_reading_view(const QString& v) {
    {
        std::unique_lock<std::shared_mutex> g(guard());
        if (_current_reading_view == v)
            return;
        _current_reading_view = v;
    }
    changed();
}

void BotStateMachine::write_current_target(const CurrentTarget& v) {
    {
        std::unique_lock<std::shared_mutex> g(guard());
        if (_current_target == v)
            return;
        _current_target = v;
    }
    changed();
}

void BotStateMachine::put_current_target(const CurrentTarget& v) {
    std::unique_lock<std::shared_mutex> g(guard());
    _current_target = v;
}

QString BotStateMachine::current_reading_view() const {
    std::shared_lock<std::shared_mutex> g(guard());
    return _current_reading_view;
}

CurrentTarget BotStateMachine::current_target() const {
    std::shared_lock<std::shared_mutex> g(guard());
    return _current_target;
}

void BotStateMachine::set_running() {
    write_state(BOT_STATE_RUN);
}
void BotStateMachine::set_pausing() {
    write_state(BOT_STATE_PAUSE);
}
void BotStateMachine::set_stop() {
    write_state(BOT_STATE_STOP);
}
void BotStateMachine::set_finished() {
    write_state(BOT_STATE_FINISHED);
}

void BotStateMachine::set_log_in_required() {
    write_state(BOT_STATE_ERROR);
    write_human_intervene(HUMAN_INTERVENE_LOG_IN);
}

void BotStateMachine::set_solve_captcha_required() {
    write_state(BOT_STATE_ERROR);
    utils::intervene();
    write_human_intervene(HUMAN_INTERVENE_CAPTCHA);
}

void BotStateMachine::resume_running() {
    int expected = BOT_STATE_ERROR;
    if (_state.compare_exchange_strong(expected, BOT_STATE_RUN))
        changed();
}

void BotStateMachine::set_reading(int current_page_no) {
    resume_running();
    write_action(BOT_ACTION_READ);
    write_current_reading_view(QString::number(current_page_no));
}

void BotStateMachine::set_writing() {
    write_action(BOT_ACTION_WRITE);
}

void BotStateMachine::set_current_target(const RecordPtr& obj) {
    set_writing();
    if (!obj)
        throw std::invalid_argument("no record to visit");
    const nlohmann::ordered_json d = obj->convert_to_dict();
    if (d.is_null())
        throw std::invalid_argument("the record gives no dictionary");
    write_current_target(CurrentTarget::of_dict(d));
    put_current_target(CurrentTarget::of_record(obj));
}

} // namespace morvane
