#pragma once
// Input validation: the attributes a record must not leave empty, and the wording for a save that
// the database refused because a record of the same kind with the same reference exists.
//
// Validator is the back end's feature part behind the signal `invalid` and the slot
// getUniqueValidationMessage; `validator()` is one shared plain instance for callers outside the
// user interface (the spreadsheet import), which never emits. Neither keeps state beyond the
// emitter it is given, so both may be used from any thread.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

class QObject;

namespace gui::backend {

// The attribute names that must not be empty, on whatever record they are checked.
const QStringList& REQUIRED_FIELDS();
// Table name of a record kind -> the message of a broken uniqueness rule of that kind.
const std::vector<std::pair<QString, QString>>& UNIQUE_FIELDS();

// A record has no attribute of that name ("'QuoteSC' object has no attribute 'x'").
class AttributeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A required attribute is empty; the text is the long form of the message.
class RequiredFieldEmpty : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The attribute `name` of `object` as the record offers it: a declared Qt property, else a dynamic
// one; AttributeError when it has neither.
QVariant get_attribute(const QObject& object, const QString& name);

class Validator {
public:
    using Emitter = std::function<void(const QString& message)>;
    // `invalid` receives the short message of a refusal (the back end emits its signal with it).
    explicit Validator(Emitter invalid = {}) : m_invalid(std::move(invalid)) {}

    // Reads each attribute of `properties`, in order, from `DBObject` (its Qt properties). The
    // first required one that holds no value or the empty text stops the call: with `emit_signal` the
    // short message "<name> is required. You cannot save without a value" is emitted, then
    // RequiredFieldEmpty "<name> is required. You cannot save in database without a value. But
    // you can use it in runtime" is thrown; the names after it are not read. A name the record
    // lacks throws AttributeError, required or not. 0, false and blanks are values.
    void validate(const QObject* DBObject, const QStringList& properties, bool emit_signal = true) const;
    // The message of UNIQUE_FIELDS for the table name, else "Unknown unique error".
    static QString getUniqueValidationMessage(const QString& label);

private:
    Emitter m_invalid;
};

// The shared instance (no emitter), made on first use and kept for the process's life.
Validator& validator();

} // namespace gui::backend
