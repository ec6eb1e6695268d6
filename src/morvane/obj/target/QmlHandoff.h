#pragma once
// Handing a record (or any QObject kept alive by C++) to QML: the object is marked as owned by
// C++, so that the QML engine never deletes it, and is moved to the application's thread when
// the calling thread owns it (records are made there already, see Model.h). The QVariant holds
// the QObject pointer; the caller keeps the shared_ptr that keeps it alive.
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <vector>

namespace morvane {

QObject* qml_ready(QObject* object);

template <typename T> QVariant to_qml(const std::shared_ptr<T>& object) {
    return QVariant::fromValue<QObject*>(qml_ready(object.get()));
}

template <typename T> QVariantList to_qml_list(const std::vector<std::shared_ptr<T>>& objects) {
    QVariantList out;
    out.reserve(static_cast<int>(objects.size()));
    for (const auto& o : objects)
        out << to_qml(o);
    return out;
}

} // namespace morvane
