#pragma once
// What the site readers share: element lookups by the class rules the readers use, text pieces,
// the cell cleaning of the table readers, Python's float() of a text, and the escapes that keep
// page data and part numbers inert in addresses and selectors.
//
// Class rules: a one-word class matches an element that carries the word among its classes
// (other classes may be there too); a class of several words matches only an element whose
// classes, joined by single blanks, are that text word for word.
#include "lib/html/HtmlDocument.h"

#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

namespace plugin::providers {

using vx::html::Element;

// A step of a reader that found nothing where the page must hold something.
class MissingElement : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool has_class(const Element& el, const QString& classRule);
// Descendants of el with that tag (empty: any) and class rule, in document order.
std::vector<Element> all_by_class(const Element& el, const QString& tag, const QString& classRule);
// The first such descendant; a null element when there is none.
Element first_by_class(const Element& el, const QString& tag, const QString& classRule);
// The same, throwing MissingElement "<tag> of class <rule>" when there is none.
Element need_by_class(const Element& el, const QString& tag, const QString& classRule);
// The first descendant with that tag whose id is id; a null element when there is none.
Element first_by_id(const Element& el, const QString& tag, const QString& id);
Element need_by_id(const Element& el, const QString& tag, const QString& id);
// The first descendant with that tag; MissingElement when there is none.
Element need_tag(const Element& el, const QString& tag);

// The first text below the element (white-space-only texts count); MissingElement when the
// element is null or holds none.
QString first_text(const Element& el);
// True when a text below the element is exactly text.
bool has_whole_text(const Element& el, const QString& text);

// Every pair of blanks removed, taken left to right ("a   b" -> "a b").
QString remove_blank_pairs(const QString& text);
// The cell cleaning of the table readers: line feeds removed, blank pairs removed, "Tag
// Details:" removed, white space stripped at both ends.
QString clean_cell(const QString& text);

// Python's float() of a text: white space around it allowed, digits with an optional point and
// exponent, "inf"/"nan" forms; anything else throws std::invalid_argument with Python's message
// "could not convert string to float: '<text>'".
double py_float(const QString& text);
// Python's int() of a text made of decimal digits (white space around allowed); none otherwise.
std::optional<long long> py_int(const QString& text);

// A line on standard output (the adapters' progress lines).
void say(const QString& line);

// The part number as it goes into an address: every byte but A-Z a-z 0-9 - . _ ~ percent-encoded
// (so a blank, "&", "/" and "#" stay part of one query value or path segment).
QString url_part(const QString& text);
// A CSS identifier for "#<id>" selectors, escaped as CSS.escape() does.
QString css_ident(const QString& text);
// A CSS string literal's content for [attr="<value>"] selectors: backslash and quote escaped,
// line breaks as \A.
QString css_string(const QString& text);

} // namespace plugin::providers
