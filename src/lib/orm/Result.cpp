/*
 * Reads the cells of a query result as text, QString, QVariant or C++ numbers. Result, Row and
 * Cell share one immutable driver result through a shared pointer, and a cell looks its field up
 * again by row and column on each read. Whole numbers are parsed by number_of, while QVariant and
 * double reads go through from_sql.
 */
#include "lib/orm/Result.h"

#include "lib/orm/Errors.h"
#include "lib/orm/ResultImpl.h"
#include "lib/orm/Values.h"

#include <charconv>
#include <pqxx/pqxx>

namespace orm {

namespace {

// Neither index is checked here, so the caller must pass a row and column that exist.
pqxx::field field_of(const detail::SharedRows& rows, int row, int col) {
    return rows->r[row][col];
}

template <class T> T number_of(const Cell& c) {
    if (c.is_null())
        throw DatabaseError("a value was expected, the column is NULL");
    T v{};
    const char* s = c.c_str();
    // The whole text must be consumed: "42" gives 42, while "42.5" stops at the point and throws,
    // as does a number out of T's range.
    const auto res = std::from_chars(s, s + c.size(), v);
    if (res.ec != std::errc() || res.ptr != s + c.size())
        throw DatabaseError(std::string("not a whole number: ") + s);
    return v;
}

} // namespace

bool Cell::is_null() const {
    return field_of(m_rows, m_row, m_col).is_null();
}

const char* Cell::c_str() const {
    // The text belongs to the result held by m_rows, not to the temporary field, so the pointer
    // outlives this call.
    return field_of(m_rows, m_row, m_col).c_str();
}

std::size_t Cell::size() const {
    return field_of(m_rows, m_row, m_col).size();
}

QString Cell::to_qstring() const {
    const auto f = field_of(m_rows, m_row, m_col);
    return QString::fromUtf8(f.c_str(), int(f.size()));
}

QVariant Cell::value(FieldType type) const {
    const auto f = field_of(m_rows, m_row, m_col);
    return f.is_null() ? QVariant() : from_sql(f.c_str(), f.size(), type);
}

template <> int Cell::as<int>() const {
    return number_of<int>(*this);
}
template <> long Cell::as<long>() const {
    return number_of<long>(*this);
}
template <> long long Cell::as<long long>() const {
    return number_of<long long>(*this);
}
template <> double Cell::as<double>() const {
    if (is_null())
        throw DatabaseError("a value was expected, the column is NULL");
    const QVariant v = from_sql(c_str(), size(), FieldType::Float);
    if (!v.isValid())
        throw DatabaseError(std::string("not a number: ") + c_str());
    return v.toDouble();
}
template <> bool Cell::as<bool>() const {
    if (is_null())
        throw DatabaseError("a value was expected, the column is NULL");
    return c_str()[0] == 't';
}
template <> std::string Cell::as<std::string>() const {
    // Unlike the number and flag reads, NULL does not throw here but reads as the empty text.
    return std::string(c_str(), size());
}
template <> QString Cell::as<QString>() const {
    return to_qstring();
}

int Row::size() const {
    return int(m_rows->r.columns());
}

Result::Result() : m_rows(std::make_shared<const detail::ResultRows>()) {}
Result::~Result() = default;
Result::Result(const Result&) = default;
Result& Result::operator=(const Result&) = default;
Result::Result(detail::SharedRows rows) : m_rows(std::move(rows)) {}

std::size_t Result::size() const {
    return m_rows->r.size();
}

int Result::columns() const {
    return int(m_rows->r.columns());
}

qint64 Result::affected_rows() const {
    return qint64(m_rows->r.affected_rows());
}

} // namespace orm
