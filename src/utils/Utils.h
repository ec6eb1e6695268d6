#pragma once
// Helpers the record layer, the table models and the configuration store apply to records and to
// values typed by the user: the setter wrapper that keeps line feeds out of stored texts,
// property-name lists, dotted attribute paths, flattening of nested settings, the stored and
// displayed date texts, and the number helpers of the price and offer fields. Stateless.
#include <QDate>
#include <QList>
#include <QMetaObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

class QObject;

namespace utils {

// A dotted path names an attribute that the object does not have.
class AttributeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- Setter wrapper ----------------------------------------------------------------------------

// Every line feed of a text becomes one space; other values pass unchanged.
QString sanitize_value(const QString& a);
QVariant sanitize_value(const QVariant& a);
template <class T>
std::enable_if_t<!std::is_convertible_v<const T&, QString> && !std::is_same_v<std::decay_t<T>, QVariant>,
                 const T&>
sanitize_value(const T& a) {
    return a;
}

// Wraps a setter func(instance, value): the wrapper cleans the value with sanitize_value, calls
// func and returns nothing (the setter's own result is dropped).
template <class Func> auto sanitize_user_input(Func func) {
    return [func](auto&& instance, const auto& a) -> void {
        (void)std::invoke(func, std::forward<decltype(instance)>(instance), sanitize_value(a));
    };
}

// ---- Property names ----------------------------------------------------------------------------

// The record's field names (its model's concrete fields, in the model's order) with one leading
// "_" dropped ("_price" -> "price", "__x" -> "_x"); `raw` keeps them as stored.
QStringList get_properties(const QStringList& concrete_field_names, bool raw = false);

// Writable Qt property names declared by the class and by each of its bases, class first, in
// declaration order (a property declared again in a subclass is listed once per declaring class).
// QObject's own properties are not listed. Throws std::invalid_argument for a null class.
QStringList get_form_properties(const QMetaObject* target_object, const QStringList& exclude = {QString()});

// ---- Dotted paths -------------------------------------------------------------------------------

// One attribute step: a Qt property (declared or dynamic) of a QObject, or a key of a mapping.
// Throws AttributeError when the object has no such attribute.
QVariant getattr(const QVariant& obj, const QString& name);
QVariant object_value(QObject* obj);

// The value at the end of the dotted path. Without a default a missing attribute on the way is an
// AttributeError; with one, a missing attribute yields the default and the walk goes on from it.
QVariant rgetattr(const QVariant& obj, const QString& attr);
QVariant rgetattr(const QVariant& obj, const QString& attr, const QVariant& default_);
QVariant rgetattr(QObject* obj, const QString& attr);
QVariant rgetattr(QObject* obj, const QString& attr, const QVariant& default_);

// Sets the attribute at the end of the path on the object its prefix names (read without a
// default). Throws AttributeError when the prefix fails, when the target is not an object, or
// when the property exists but does not take the value; nothing is changed then.
void rsetattr(QObject* obj, const QString& attr, const QVariant& val);
void rsetattr(const QVariant& obj, const QString& attr, const QVariant& val);

// ---- Nested settings ---------------------------------------------------------------------------

using DotPairs = QList<QPair<QString, QVariant>>;
// Nested mappings flattened to dotted paths ("a.b" = 1), in the order of the walk. Mappings are
// not stored themselves (an empty one adds nothing); lists are leaves.
DotPairs convert_yaml_object_to_dot_pairs(const QVariantMap& yaml_object);
QVariantMap convert_yaml_object_to_dot(const QVariantMap& yaml_object);

// ---- Dates -------------------------------------------------------------------------------------

// The stored date text ("%Y-%m-%d") of a typed date text or of a date-time (time and zone
// dropped). The displayed form dd-mm-yyyy typed back is read day first; other numeric dates
// month first. An empty (or blank) text gives no value (the date is cleared). An unreadable text
// writes "Exception while parsing date" and the reason to standard output and throws
// DateParseError. Any other value throws std::invalid_argument "This shouldnt happen, error
// while setting date". Missing parts come from `today`.
QVariant date_field_manager(const QVariant& user_date, const QDate& today = QDate::currentDate());

// The displayed date text ("%d-%m-%Y") of a stored date text (yyyy-m-d, one or two digit month
// and day), a QDate or a QDateTime. Throws std::invalid_argument for anything else.
QString get_date_view(const QVariant& date_string);

// ---- Numbers -----------------------------------------------------------------------------------

// Numbers (and booleans) unchanged; no value -> integer 0; a text (commas turned into dots)
// -> its first number-like run as text, or integer 0 when it has none. Throws
// std::invalid_argument for other values.
QVariant extract_no(const QVariant& string);
// True when the text holds more than one ".".
bool find_multiple_commas(const QString& string);
// Normalises what has been typed into a price field so far; `current_price` comes back
// unchanged when the keystroke is refused (a second decimal point).
QVariant price_field_manager(const QVariant& a, const QVariant& current_price);
// Numbers unchanged; a text read as a floating number; integer 0 when it cannot be read.
QVariant extract_price(const QVariant& string);

// Ten random letters a-z.
QString gen_rand_str();
// Seconds since 1970-01-01 UTC, with the fraction of the second.
double get_unix_ts();

} // namespace utils
