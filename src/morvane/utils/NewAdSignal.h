#pragma once
// Carries news of new records: emit_value() writes "Emitting value" and the value to standard
// output, then emits new_data(value), which is connected to the callback given at construction
// (called on the emitting thread).
#include <QObject>
#include <QVariant>
#include <functional>

namespace morvane::utils {

class NewAdSignal : public QObject {
    Q_OBJECT
public:
    explicit NewAdSignal(std::function<void(const QVariant&)> callback);
    void emit_value(const QVariant& value);

signals:
    void new_data(const QVariant& value);
};

// The printed form of a value: texts as they are at the top level and quoted inside lists and
// maps, lists as [a, b], maps as {'k': v}, records (QObject pointers) as <Class object>.
QString printed_form(const QVariant& value, bool nested = false);

} // namespace morvane::utils
