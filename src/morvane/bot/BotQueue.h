#pragma once
// A bot's three job lists: records waiting to be visited, visited with success, failed. Plain
// base of Bot. The lists are shared immutable snapshots: an add builds a new list one record
// longer and publishes it under the bot's lock, so a reader keeps an unchanging copy.
#include "morvane/utils/ScrapedRecord.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <vector>

namespace morvane {

using RecordList = std::shared_ptr<const std::vector<RecordPtr>>;

class BotQueue {
public:
    BotQueue();
    virtual ~BotQueue() = default;
    BotQueue(const BotQueue&) = delete;
    BotQueue& operator=(const BotQueue&) = delete;

    void add_queue_list(const RecordPtr& obj);
    void add_sent(const RecordPtr& obj);
    void add_error(const RecordPtr& obj);
    // Takes the first queued record off the list, silently; std::out_of_range on an empty queue.
    RecordPtr pop_queue_message();
    // The record at index (negative from the end) leaves the queue, with a signal; out of range:
    // std::out_of_range and nothing changes.
    void remove_job_at(int index);
    // The dictionary of the queued record at index; std::out_of_range when there is none.
    nlohmann::ordered_json job_at(int index) const;

    RecordList queue_message_arr() const;
    RecordList sent_message_arr() const;
    RecordList error_message_arr() const;
    // The view's writes: the list given, always with a signal.
    void write_queue_message_arr(std::vector<RecordPtr> list);
    void write_sent_message_arr(std::vector<RecordPtr> list);
    void write_error_message_arr(std::vector<RecordPtr> list);

protected:
    virtual std::shared_mutex& guard() const = 0;
    virtual void changed() = 0;

private:
    void append(RecordList& list, const RecordPtr& obj);
    void replace(RecordList& list, std::vector<RecordPtr> with);

    RecordList _queue_message_arr;
    RecordList _sent_message_arr;
    RecordList _error_message_arr;
};

// A list index as Python counts it (negative from the end); -1 when outside.
long python_index(long index, size_t size);

} // namespace morvane
