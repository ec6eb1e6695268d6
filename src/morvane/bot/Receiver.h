#pragma once
// Who a bot hands the records of each pass to: the monitor's record list and the new-record
// signal of the engine start-up. emit_value is called once per pass, on the bot's thread.
#include "morvane/utils/NewAdSignal.h"
#include "morvane/utils/ScrapedRecord.h"

#include <memory>
#include <vector>

namespace morvane {

class Receiver {
public:
    virtual ~Receiver() = default;
    virtual void emit_value(const std::vector<RecordPtr>& records) = 0;
};

using ReceiverPtr = std::shared_ptr<Receiver>;
using Receivers = std::vector<ReceiverPtr>;

// The records as QML sees them: a list of the record objects.
QVariant records_to_variant(const std::vector<RecordPtr>& records);

// A NewAdSignal as a receiver.
class NewAdSignalReceiver : public Receiver {
public:
    explicit NewAdSignalReceiver(std::shared_ptr<utils::NewAdSignal> signal) : m_signal(std::move(signal)) {}
    void emit_value(const std::vector<RecordPtr>& records) override;

private:
    std::shared_ptr<utils::NewAdSignal> m_signal;
};

} // namespace morvane
