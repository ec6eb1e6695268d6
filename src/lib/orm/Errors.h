#pragma once
// Errors of the record layer. Every database failure is a DatabaseError carrying the statement
// and the SQLSTATE; integrity violations (class 23) are IntegrityError, lost or refused
// connections OperationalError. Mistakes of the caller (an unknown field name, a bad lookup) are
// FieldError and are raised before anything reaches the database.
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orm {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DatabaseError : public Error {
public:
    explicit DatabaseError(const std::string& what, std::string query = {}, std::string sqlstate = {})
        : Error(what), m_query(std::move(query)), m_sqlstate(std::move(sqlstate)) {}
    const std::string& query() const { return m_query; }
    const std::string& sqlstate() const { return m_sqlstate; }

private:
    std::string m_query;
    std::string m_sqlstate;
};

// SQLSTATE class 23: unique, foreign-key, not-null and check violations.
class IntegrityError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The server cannot be reached, refused the log-in, or the connection broke.
class OperationalError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// Transaction misuse, e.g. committing a block whose inner block failed.
class TransactionError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// A name that no descriptor declares, a bad lookup or a value a field cannot take.
class FieldError : public Error {
public:
    using Error::Error;
};

class DoesNotExist : public Error {
public:
    using Error::Error;
};

class MultipleObjectsReturned : public Error {
public:
    using Error::Error;
};

// A failed record check: per-field messages in declaration order (field name -> texts), or, for a
// check of the whole record raised without fields, plain messages. item_id marks the position
// (from 1) of the document line that raised it.
class ValidationError : public Error {
public:
    using MessageDict = std::vector<std::pair<QString, QStringList>>;

    explicit ValidationError(const QString& message);
    explicit ValidationError(MessageDict dict);

    bool has_message_dict() const { return m_hasDict; }
    const MessageDict& message_dict() const { return m_dict; }
    QStringList messages() const;
    // Messages of one field (empty when it has none).
    QStringList messages_for(const QString& field) const;

    std::optional<int> item_id;

private:
    static std::string describe(const MessageDict& d);
    bool m_hasDict;
    MessageDict m_dict;
    QStringList m_messages;
};

} // namespace orm
