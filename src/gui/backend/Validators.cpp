/*
 * Checks records for missing required values by reading their Qt properties by name, and supplies
 * the texts for broken uniqueness rules. validate() gets each value through get_attribute(), tests
 * it with is_empty() and stops at the first refusal by throwing. The tables and the shared
 * validator are function-local statics, built once on first use and safely so when several threads
 * arrive together.
 */
#include "gui/backend/Validators.h"

#include <QMetaProperty>
#include <QObject>
#include <QVariant>

namespace gui::backend {

const QStringList& REQUIRED_FIELDS() {
    static const QStringList names = {QStringLiteral("pn"),           QStringLiteral("quote_id"),
                                      QStringLiteral("customer_ref"), QStringLiteral("bill_to"),
                                      QStringLiteral("ship_to"),      QStringLiteral("company_name"),
                                      QStringLiteral("company")};
    return names;
}

const std::vector<std::pair<QString, QString>>& UNIQUE_FIELDS() {
    static const std::vector<std::pair<QString, QString>> messages = {
        {QStringLiteral("rfq"),
         QStringLiteral("RFQ from same contact with same customer reference already exists")},
        {QStringLiteral("quote"), QStringLiteral("Quote with same (our) reference already exists")},
        {QStringLiteral("invoice"), QStringLiteral("Invoice with same (our) reference already exists")},
    };
    return messages;
}

QVariant get_attribute(const QObject& object, const QString& name) {
    const QByteArray key = name.toUtf8();
    const int index = object.metaObject()->indexOfProperty(key.constData());
    if (index >= 0)
        return object.metaObject()->property(index).read(&object);
    // property() returns an invalid QVariant for an unknown name, which would look like an empty
    // value; the list of dynamic names tells the two apart.
    if (object.dynamicPropertyNames().contains(key))
        return object.property(key.constData());
    QString cls = QString::fromLatin1(object.metaObject()->className());
    // Leaves the bare class name for the message: in "a::b::Quote" the last "::" is at 4, so the
    // text from 6 on, "Quote", remains. Without "::" the position is -1 and mid() returns the
    // whole name.
    cls = cls.mid(cls.lastIndexOf(QLatin1String("::")) + (cls.contains(QLatin1String("::")) ? 2 : 0));
    throw AttributeError(QStringLiteral("'%1' object has no attribute '%2'").arg(cls, name).toStdString());
}

namespace {

// Beyond invalid and null values, only a null object pointer and an empty QString count as empty.
// Other types pass whatever they hold, so a required field with an empty list is accepted.
bool is_empty(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return true;
    if (v.canConvert<QObject*>())
        return v.value<QObject*>() == nullptr;
    if (v.userType() == QMetaType::QString)
        return v.toString().isEmpty();
    return false;
}

} // namespace

void Validator::validate(const QObject* DBObject, const QStringList& properties, bool emit_signal) const {
    for (const QString& name : properties) {
        // Tested inside the loop, so a null record is an error only when there is a name to read;
        // an empty list passes.
        if (!DBObject)
            throw AttributeError(
                QStringLiteral("'NoneType' object has no attribute '%1'").arg(name).toStdString());
        // Read before the name is looked up among the required ones, because a misspelt optional
        // name must fail too.
        const QVariant value = get_attribute(*DBObject, name);
        if (!REQUIRED_FIELDS().contains(name) || !is_empty(value))
            continue;
        if (emit_signal && m_invalid)
            m_invalid(name + QStringLiteral(" is required. You cannot save without a value"));
        throw RequiredFieldEmpty(
            (name + QStringLiteral(" is required. You cannot save in database without a value. But you can "
                                   "use it in runtime"))
                .toStdString());
    }
}

QString Validator::getUniqueValidationMessage(const QString& label) {
    // The match is exact and case-sensitive: "quote" finds its message, "Quote" gets the fallback.
    for (const auto& [key, message] : UNIQUE_FIELDS())
        if (key == label)
            return message;
    return QStringLiteral("Unknown unique error");
}

Validator& validator() {
    static Validator shared;
    return shared;
}

} // namespace gui::backend
