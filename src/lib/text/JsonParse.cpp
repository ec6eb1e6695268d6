#include "lib/text/JsonParse.h"

#include <string>
#include <utility>
#include <vector>

namespace vx::text {

namespace {

using Json = nlohmann::ordered_json;

// The reader's events, building the value bottom up. Each open object or array has a level of
// its own; the levels' buffers are kept for the next value at that depth.
class Builder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    Json root;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
    bool string(string_t& v) { return put(Json(std::move(v))); }
    bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool key(string_t& k) {
        m_levels[m_depth - 1].key = std::move(k);
        return true;
    }

    bool end_object() {
        Level& l = m_levels[--m_depth];
        Json o(Json::value_t::object);
        auto& members = o.get_ref<Json::object_t&>();
        members.reserve(l.members.size());
        for (auto& [k, v] : l.members) {
            bool repeated = false;
            for (auto& m : members)
                if (m.first == k) {
                    m.second = std::move(v);
                    repeated = true;
                    break;
                }
            if (!repeated)
                members.emplace_back(std::move(k), std::move(v));
        }
        l.members.clear();
        return put(std::move(o));
    }

    bool end_array() {
        Level& l = m_levels[--m_depth];
        Json a(Json::value_t::array);
        a.get_ref<Json::array_t&>() = std::move(l.items);
        l.items = {};
        return put(std::move(a));
    }

    template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception& e) {
        throw e;
    }

private:
    struct Level {
        bool object = false;
        std::string key;
        std::vector<std::pair<std::string, Json>> members;
        std::vector<Json> items;
    };

    bool open(bool object) {
        if (m_depth == m_levels.size())
            m_levels.emplace_back();
        m_levels[m_depth++].object = object;
        return true;
    }

    bool put(Json&& v) {
        if (m_depth == 0) {
            root = std::move(v);
            return true;
        }
        Level& l = m_levels[m_depth - 1];
        if (l.object)
            l.members.emplace_back(std::move(l.key), std::move(v));
        else
            l.items.push_back(std::move(v));
        return true;
    }

    std::vector<Level> m_levels;
    std::size_t m_depth = 0;
};

} // namespace

Json parse_json(std::string_view text) {
    Builder b;
    Json::sax_parse(text.begin(), text.end(), &b);
    return std::move(b.root);
}

} // namespace vx::text
