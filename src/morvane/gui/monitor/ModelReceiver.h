#pragma once
// A bot's receiver for its record list in the monitor: each pass's records go to the model's
// emit_value from the bot's thread (posted to the GUI thread there).
#include "morvane/bot/Receiver.h"
#include "morvane/gui/monitor/AdListModel.h"

namespace morvane::monitor {

class ModelReceiver : public Receiver {
public:
    explicit ModelReceiver(AdListModel* model) : m_model(model) {}
    void emit_value(const std::vector<RecordPtr>& records) override {
        if (m_model)
            m_model->emit_value(QVariant::fromValue(records));
    }

private:
    AdListModel* m_model; // lives until every bot's loop has ended
};

} // namespace morvane::monitor
