#include "morvane/store/RecordForms.h"

#include "lib/text/PyJson.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace morvane::store {

namespace {

// A key's JSON literal; a key of letters, digits and "_" alone is its own text in quotes.
std::string key_literal(const std::string& key) {
    const bool plain = std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!plain)
        return vx::text::py_json_quote(key);
    std::string out;
    out.reserve(key.size() + 2);
    out += '"';
    out += key;
    out += '"';
    return out;
}

// The parts of a dictionary's text that depend on its keys alone: their literals, the position of
// "pk" and the reply's order. The records of a space share their keys, so a thread works them out
// once and then only checks that the keys are still the same.
struct KeyLayout {
    std::vector<std::string> keys;
    std::vector<std::string> quoted;
    std::vector<size_t> sorted; // positions in the reply's order
    size_t pk = std::string::npos;

    bool fits(const nlohmann::ordered_json& d) const {
        if (d.size() != keys.size())
            return false;
        size_t i = 0;
        for (auto it = d.begin(); it != d.end(); ++it, ++i)
            if (it.key() != keys[i])
                return false;
        return true;
    }
    void make(const nlohmann::ordered_json& d) {
        keys.clear();
        quoted.clear();
        pk = std::string::npos;
        for (auto it = d.begin(); it != d.end(); ++it) {
            if (it.key() == "pk")
                pk = keys.size();
            keys.push_back(it.key());
            quoted.push_back(key_literal(it.key()));
        }
        sorted.resize(keys.size());
        for (size_t i = 0; i < sorted.size(); ++i)
            sorted[i] = i;
        // Byte order of UTF-8 is code point order, the order of the reply's keys.
        std::sort(sorted.begin(), sorted.end(), [this](size_t a, size_t b) { return keys[a] < keys[b]; });
    }
};

} // namespace

RecordForms forms_of(const ScrapedRecord& rec) {
    nlohmann::ordered_json d = rec.convert_to_dict();
    if (!d.is_object())
        throw std::invalid_argument("convert_to_dict() did not answer a mapping");
    RecordForms f;
    f.key = rec.pk();
    if (const auto pn = d.find("pn"); pn != d.end() && pn->is_string())
        f.pn = QString::fromStdString(pn->get_ref<const std::string&>());
    thread_local KeyLayout t_layout;
    if (!t_layout.fits(d))
        t_layout.make(d);
    const KeyLayout& layout = t_layout;
    // Both texts from one pass over the members: a key's literal and a plain value's text are the
    // same in both, only the separators, the order and the key "pk" differ.
    std::vector<std::string> values, sortedValues;
    values.reserve(d.size());
    size_t length = 2;
    size_t i = 0;
    for (auto it = d.begin(); it != d.end(); ++it, ++i) {
        values.push_back(vx::text::py_json_dumps(it.value(), vx::text::JsonStyle::Compact));
        if (it.value().is_structured()) {
            sortedValues.resize(d.size());
            sortedValues[i] = vx::text::py_json_sorted_compact(it.value());
        }
        length += layout.quoted[i].size() + values[i].size() + 3;
    }
    f.file.reserve(length);
    f.file += '{';
    for (i = 0; i < values.size(); ++i) {
        if (i == layout.pk)
            continue;
        if (f.file.size() > 1)
            f.file.append(", ", 2);
        f.file += layout.quoted[i];
        f.file.append(": ", 2);
        f.file += values[i];
    }
    f.file += '}';
    std::string reply;
    reply.reserve(length);
    reply += '{';
    for (const size_t m : layout.sorted) {
        if (reply.size() > 1)
            reply += ',';
        reply += layout.quoted[m];
        reply += ':';
        reply += m < sortedValues.size() && !sortedValues[m].empty() ? sortedValues[m] : values[m];
    }
    reply += '}';
    f.reply = std::make_shared<const std::string>(std::move(reply));
    return f;
}

void set_stamps(ScrapedRecord& rec, const std::vector<QString>& cols) {
    if (cols.size() >= 2) {
        rec.set_created_at(cols[0]);
        rec.set_updated_at(cols[1]);
    }
}

} // namespace morvane::store
