/*
 * Builds licence records from positional or named arguments, and copies them to and from the
 * shared store as dictionaries. Both factories go through bind_args, which turns their differing
 * parameter orders into one mapping by name, and the constructor reads its fields from that
 * mapping. Lookup by licence number asks the store for the key in this record's host space, then
 * fills a new record from the found one's dictionary, so the caller does not receive the stored
 * object.
 */
#include "morvane/bot/data/Business.h"

#include "lib/text/PyText.h"
#include "morvane/state.h"

namespace morvane::data {

using vx::text::py_str;

namespace {

// The order matters: own_params uses it for positional arguments and puts the host last. The
// constructor also loops over this list to set the fields.
const char* const kFields[] = {"license_no",  "link",         "trade_name_no", "issue_date",
                               "expiry_date", "company_name", "activities"};
// Same names as own_params, but the host comes second. The list ["L1", "h"] therefore sets
// license_no and host through create_package, but license_no and link through create_args.
const char* const kPackageArgs[] = {"license_no", "host",        "link",         "trade_name_no",
                                    "issue_date", "expiry_date", "company_name", "activities"};

// Positional values and names onto the parameter list; a value given twice, too many values or an
// unknown name is refused.
Json bind_args(const Json& positional, const Json& kwargs, const std::vector<const char*>& params) {
    Json bound = Json::object();
    if (!positional.is_null()) {
        if (!positional.is_array())
            throw std::invalid_argument("positional record arguments must be a list");
        // This check must come before the loop below, which indexes params with the position in
        // the list.
        if (positional.size() > params.size())
            throw std::invalid_argument("takes at most " + std::to_string(params.size()) + " arguments");
        for (size_t i = 0; i < positional.size(); ++i)
            bound[params[i]] = positional[i];
    }
    if (!kwargs.is_null()) {
        if (!kwargs.is_object())
            throw std::invalid_argument("record arguments must be a mapping of names");
        for (auto it = kwargs.begin(); it != kwargs.end(); ++it) {
            if (std::none_of(params.begin(), params.end(), [&](const char* p) { return it.key() == p; }))
                throw std::invalid_argument("unexpected keyword argument '" + it.key() + "'");
            // Positional values were bound first, so a name already present means the argument was
            // given both ways.
            if (bound.contains(it.key()))
                throw std::invalid_argument("got multiple values for argument '" + it.key() + "'");
            bound[it.key()] = it.value();
        }
    }
    return bound;
}

std::vector<const char*> own_params() {
    std::vector<const char*> p(std::begin(kFields), std::end(kFields));
    p.push_back("host");
    return p;
}

} // namespace

// Expects names that bind_args has already checked, as nothing is refused here. A field missing
// from the mapping becomes null, not an empty text.
Business::Business(const Json& fields, const Json& host)
    : Model([this](const Json& key) -> ModelPtr { return get_by_license_no(py_str(key)); }, host) {
    auto g = lock_fields();
    for (const char* f : kFields)
        put_field_locked(std::string("_") + f, kwarg(fields, f, Json()));
}

BusinessPtr Business::create(const Json& kwargs) {
    return create_args(Json::array(), kwargs);
}

BusinessPtr Business::create_args(const Json& positional, const Json& kwargs) {
    const Json b = bind_args(positional, kwargs, own_params());
    return std::make_shared<Business>(b, kwarg(b, "host", Json()));
}

BusinessPtr Business::create_package(const Json& positional, const Json& kwargs) {
    const Json b = bind_args(positional, kwargs,
                             std::vector<const char*>(std::begin(kPackageArgs), std::end(kPackageArgs)));
    return std::make_shared<Business>(b, kwarg(b, "host", Json()));
}

RecordClass Business::record_class() {
    return {QStringLiteral("Business"), [](const Json& kw) -> RecordPtr { return create(kw); }};
}

// Keeps the class name "Business" but builds through create_package. With names alone the two
// factories accept the same arguments.
RecordClass Business::package_record_class() {
    return {QStringLiteral("Business"),
            [](const Json& kw) -> RecordPtr { return create_package(Json(), kw); }};
}

QString Business::pk() const {
    const Json n = field("_license_no");
    return n.is_null() ? QString() : py_str(n);
}

Json Business::convert_to_dict() const {
    auto g = lock_fields();
    Json d = Json::object();
    for (const char* f : {"license_no", "trade_name_no", "issue_date", "host", "link", "expiry_date",
                          "company_name", "state", "activities"})
        d[f] = field_locked(std::string("_") + f);
    // The entry is a constant empty object, and copy_db_object does not read it back.
    d["filters"] = Json::object();
    return d;
}

// A null entry leaves the present value alone, so copying onto a filled record cannot clear a
// field. Entries are written one by one: if a later one throws, those before it stay written.
void Business::copy_db_object(const Json& db) {
    for (const char* k : {"license_no", "host", "link", "trade_name_no", "issue_date", "expiry_date", "state",
                          "company_name", "activities"}) {
        const Json& v = required_entry(db, k);
        if (v.is_null())
            continue;
        const std::string name = std::string("_") + k;
        if (name == "_state")
            put_field(name, v);
        else
            set_field(name, v);
    }
}

// The licence number is not checked, so a record can pass here and still have a null key. An empty
// company name passes too, since only null is refused.
void Business::validate_data() const {
    if (field("_company_name").is_null())
        throw AssertionError("Error. company_name is missing from business object");
}

QStringList Business::properties() const {
    return {QStringLiteral("host"),        QStringLiteral("link"),          QStringLiteral("state"),
            QStringLiteral("license_no"),  QStringLiteral("trade_name_no"), QStringLiteral("issue_date"),
            QStringLiteral("expiry_date"), QStringLiteral("company_name"),  QStringLiteral("activities")};
}

BusinessPtr Business::get_by_license_no(const QString& license_no) const {
    const RecordPtr found = state_ptr()->get_vector(host(), Json{{"pk", license_no.toStdString()}});
    if (!found)
        throw AssertionError(("Ad not found!: " + license_no).toStdString());
    // The new record starts with the host alone and its other fields null, so the null entries
    // skipped by copy_db_object end up null in the copy as well.
    BusinessPtr copy = create(Json{{"host", host_value()}});
    copy->copy_db_object(found->convert_to_dict());
    return copy;
}

} // namespace morvane::data
