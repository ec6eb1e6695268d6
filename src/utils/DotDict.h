#pragma once
// DotDict: a string-keyed mapping (a QVariantMap in every respect) that adds member-style
// access by key name: attr() reads a key (a missing key gives an invalid QVariant, no error),
// setAttr() sets it, delAttr() removes it and throws DotDictKeyError when the key is missing.
// Nested mappings stay plain QVariantMaps; a caller wraps a deeper level itself (DotDict(map)).
// The mapping's own operations (value(), contains(), begin()...) keep their meaning; they never
// reach keys of that name.
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace utils {

class DotDictKeyError : public std::out_of_range {
public:
    explicit DotDictKeyError(const QString& key);
    const QString& key() const { return m_key; }

private:
    QString m_key;
};

class DotDict : public QVariantMap {
public:
    static constexpr const char* DESCRIPTION = "dot.notation access to dictionary attributes";

    DotDict() = default;
    DotDict(const QVariantMap& map); // NOLINT(google-explicit-constructor): a DotDict is a mapping
    DotDict(std::initializer_list<std::pair<QString, QVariant>> pairs);

    // Member read: the key's value, or an invalid QVariant when the key is missing.
    QVariant attr(const QString& name) const;
    // Member write: sets the key.
    void setAttr(const QString& name, const QVariant& value);
    // Member delete: removes the key; throws DotDictKeyError when it is missing.
    void delAttr(const QString& name);

    // A nested mapping wrapped for member access (an empty DotDict when the key holds no mapping).
    DotDict sub(const QString& name) const;

    QVariant toVariant() const { return QVariant(static_cast<const QVariantMap&>(*this)); }
};

} // namespace utils
