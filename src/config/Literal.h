#pragma once
// Reader of the settings-schema notation: JSON, where a text may also be enclosed in single
// quotes and the truth values and no-value may also be written True, False and None. It reads
// data only (mappings, lists, texts, numbers, truth values, no-value); nothing is evaluated.
// Mapping order is kept.
#include <QByteArray>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace config {

class LiteralError : public std::runtime_error {
public:
    LiteralError(const std::string& what, int line, int column);
    int line() const { return m_line; }
    int column() const { return m_column; }

private:
    int m_line;
    int m_column;
};

// Parses one value filling the whole text (white space around it allowed). Throws LiteralError.
nlohmann::ordered_json parse_literal(const QByteArray& text);

} // namespace config
