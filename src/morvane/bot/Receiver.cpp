/*
 * Converts a pass's records into a QML list and emits it through the signal, if there is one;
 * records not derived from Model are left out.
 */
#include "morvane/bot/Receiver.h"

#include "morvane/obj/target/Model.h"
#include "morvane/obj/target/QmlHandoff.h"

namespace morvane {

QVariant records_to_variant(const std::vector<RecordPtr>& records) {
    QVariantList out;
    for (const RecordPtr& r : records)
        if (const auto m = std::dynamic_pointer_cast<Model>(r))
            out << to_qml(m);
    return out;
}

void NewAdSignalReceiver::emit_value(const std::vector<RecordPtr>& records) {
    if (m_signal)
        m_signal->emit_value(records_to_variant(records));
}

} // namespace morvane
