#pragma once
// The rows a statement answers, in the layer's own types (the driver stays inside the layer).
// A Result shares its rows: copies are cheap, and every Row and Cell taken from it keeps them
// alive. Cells are read as text (the server's text form) or converted.
#include "lib/orm/Field.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <memory>
#include <string>

namespace orm {

class Result;

namespace detail {
struct ResultRows; // the driver's result (ResultImpl.h)
using SharedRows = std::shared_ptr<const ResultRows>;
} // namespace detail

class Cell {
public:
    bool is_null() const;
    // The server's text of the value ("" for NULL); valid while the result lives.
    const char* c_str() const;
    std::size_t size() const;
    QString to_qstring() const;
    // The value as a field of that type reads it (an invalid QVariant for NULL).
    QVariant value(FieldType type) const;
    // Converted reads; DatabaseError for NULL or a text that is no such number.
    template <class T> T as() const;

private:
    friend class Row;
    Cell(detail::SharedRows rows, int row, int col) : m_rows(std::move(rows)), m_row(row), m_col(col) {}
    detail::SharedRows m_rows;
    int m_row, m_col;
};

class Row {
public:
    Cell operator[](int column) const { return Cell(m_rows, m_row, column); }
    int size() const;

private:
    friend class Result;
    Row(detail::SharedRows rows, int row) : m_rows(std::move(rows)), m_row(row) {}
    detail::SharedRows m_rows;
    int m_row;
};

class Result {
public:
    Result();
    ~Result();
    Result(const Result&);
    Result& operator=(const Result&);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    int columns() const;
    Row operator[](std::size_t row) const { return Row(m_rows, int(row)); }
    // Rows changed by an INSERT, UPDATE or DELETE.
    qint64 affected_rows() const;

    class const_iterator {
    public:
        Row operator*() const { return (*m_r)[std::size_t(m_i)]; }
        const_iterator& operator++() {
            ++m_i;
            return *this;
        }
        bool operator!=(const const_iterator& o) const { return m_i != o.m_i; }
        bool operator==(const const_iterator& o) const { return m_i == o.m_i; }

    private:
        friend class Result;
        const_iterator(const Result* r, int i) : m_r(r), m_i(i) {}
        const Result* m_r;
        int m_i;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, int(size())); }

    explicit Result(detail::SharedRows rows);
    const detail::ResultRows& rows() const { return *m_rows; }

private:
    detail::SharedRows m_rows;
};

template <> int Cell::as<int>() const;
template <> long Cell::as<long>() const;
template <> long long Cell::as<long long>() const;
template <> double Cell::as<double>() const;
template <> bool Cell::as<bool>() const;
template <> std::string Cell::as<std::string>() const;
template <> QString Cell::as<QString>() const;

} // namespace orm
