/*
 * Gives a QVariantMap access by key name and stores nothing beyond the map, so setAttr and the
 * inherited QMap calls act on the same entries.
 */
#include "DotDict.h"

namespace utils {

DotDictKeyError::DotDictKeyError(const QString& key)
    : std::out_of_range(("'" + key + "'").toStdString()), m_key(key) {}

DotDict::DotDict(const QVariantMap& map) : QVariantMap(map) {}

DotDict::DotDict(std::initializer_list<std::pair<QString, QVariant>> pairs) {
    // insert replaces, so the last pair wins when a key is repeated.
    for (const auto& p : pairs)
        insert(p.first, p.second);
}

QVariant DotDict::attr(const QString& name) const {
    const auto it = constFind(name);
    return it == constEnd() ? QVariant() : it.value();
}

void DotDict::setAttr(const QString& name, const QVariant& value) {
    insert(name, value);
}

void DotDict::delAttr(const QString& name) {
    if (remove(name) == 0)
        throw DotDictKeyError(name);
}

// The result is a copy; changes to it reach this mapping only when stored back with setAttr.
DotDict DotDict::sub(const QString& name) const {
    const QVariant v = attr(name);
    if (v.canConvert<QVariantMap>() && (v.type() == QVariant::Map || v.type() == QVariant::Hash))
        return DotDict(v.toMap());
    return DotDict();
}

} // namespace utils
