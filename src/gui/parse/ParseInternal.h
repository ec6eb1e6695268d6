#pragma once
// What the readers share: the column names they recognise and the field tests.
#include "gui/parse/Parse.h"

namespace parse {

bool names_part_number(const QString& name);
bool names_quantity(const QString& name);
bool names_description(const QString& name);
// A quantity field: a whole or decimal number, optionally with a unit ("2", "2.5", "10 EA", "x3").
bool is_quantity(const QString& field);
// A part number: 2 to 60 letters, digits and - / . # +, starting with a letter or digit, at least
// one digit.
bool is_part_number(const QString& field);
// Non-breaking spaces made blanks, runs of blanks made one, blanks at the ends removed.
QString clean_cell(const QString& text);

} // namespace parse
