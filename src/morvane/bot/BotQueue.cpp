#include "morvane/bot/BotQueue.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace morvane {

long python_index(long index, size_t size) {
    const long n = static_cast<long>(size);
    const long i = index < 0 ? index + n : index;
    return i < 0 || i >= n ? -1 : i;
}

BotQueue::BotQueue()
    : _queue_message_arr(std::make_shared<const std::vector<RecordPtr>>()),
      _sent_message_arr(std::make_shared<const std::vector<RecordPtr>>()),
      _error_message_arr(std::make_shared<const std::vector<RecordPtr>>()) {}

void BotQueue::append(RecordList& list, const RecordPtr& obj) {
    // The longer list is made with the lock shared (readers such as the control API go on), and
    // published only if no other change came meanwhile; the old one is let go of unlocked.
    for (;;) {
        RecordList now, old;
        {
            std::shared_lock<std::shared_mutex> g(guard());
            now = list;
        }
        auto longer = std::make_shared<std::vector<RecordPtr>>();
        longer->reserve(now->size() + 1);
        *longer = *now;
        longer->push_back(obj);
        std::unique_lock<std::shared_mutex> g(guard());
        if (list != now)
            continue;
        old = std::exchange(list, std::move(longer));
        g.unlock();
        break;
    }
    changed();
}

void BotQueue::replace(RecordList& list, std::vector<RecordPtr> with) {
    {
        std::unique_lock<std::shared_mutex> g(guard());
        list = std::make_shared<const std::vector<RecordPtr>>(std::move(with));
    }
    changed();
}

void BotQueue::add_queue_list(const RecordPtr& obj) {
    append(_queue_message_arr, obj);
}
void BotQueue::add_sent(const RecordPtr& obj) {
    append(_sent_message_arr, obj);
}
void BotQueue::add_error(const RecordPtr& obj) {
    append(_error_message_arr, obj);
}

RecordPtr BotQueue::pop_queue_message() {
    // As append: the shorter list is made with the lock shared and published if nothing changed.
    for (;;) {
        RecordList now, old;
        {
            std::shared_lock<std::shared_mutex> g(guard());
            now = _queue_message_arr;
        }
        if (now->empty())
            throw std::out_of_range("pop from empty list");
        auto shorter = std::make_shared<const std::vector<RecordPtr>>(now->begin() + 1, now->end());
        std::unique_lock<std::shared_mutex> g(guard());
        if (_queue_message_arr != now)
            continue;
        old = std::exchange(_queue_message_arr, std::move(shorter));
        g.unlock();
        return now->front();
    }
}

void BotQueue::remove_job_at(int index) {
    {
        std::unique_lock<std::shared_mutex> g(guard());
        const long i = python_index(index, _queue_message_arr->size());
        if (i < 0)
            throw std::out_of_range("list index out of range: " + std::to_string(index));
        auto shorter = std::make_shared<std::vector<RecordPtr>>(*_queue_message_arr);
        shorter->erase(shorter->begin() + i);
        _queue_message_arr = std::move(shorter);
    }
    changed();
}

nlohmann::ordered_json BotQueue::job_at(int index) const {
    RecordPtr rec;
    {
        std::shared_lock<std::shared_mutex> g(guard());
        const long i = python_index(index, _queue_message_arr->size());
        if (i < 0)
            throw std::out_of_range("list index out of range: " + std::to_string(index));
        rec = (*_queue_message_arr)[static_cast<size_t>(i)];
    }
    return rec ? rec->convert_to_dict() : nlohmann::ordered_json();
}

RecordList BotQueue::queue_message_arr() const {
    std::shared_lock<std::shared_mutex> g(guard());
    return _queue_message_arr;
}
RecordList BotQueue::sent_message_arr() const {
    std::shared_lock<std::shared_mutex> g(guard());
    return _sent_message_arr;
}
RecordList BotQueue::error_message_arr() const {
    std::shared_lock<std::shared_mutex> g(guard());
    return _error_message_arr;
}

void BotQueue::write_queue_message_arr(std::vector<RecordPtr> list) {
    replace(_queue_message_arr, std::move(list));
}
void BotQueue::write_sent_message_arr(std::vector<RecordPtr> list) {
    replace(_sent_message_arr, std::move(list));
}
void BotQueue::write_error_message_arr(std::vector<RecordPtr> list) {
    replace(_error_message_arr, std::move(list));
}

} // namespace morvane
