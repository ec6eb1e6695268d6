/*
 * Holds a classified ad as named fields and derives its seven flags from title and location.
 * Values enter through the constructor or, for a stored ad, through copy_db_object, and leave
 * through convert_to_dict. The flags are recomputed from the current text by both apply_filters
 * and convert_to_dict, which also store them in _filters. Fields are shared state under the
 * record's lock, so methods that need several of them together take it once and use the _locked
 * accessors.
 */
#include "morvane/bot/data/Ad.h"

#include "lib/text/PyText.h"
#include "morvane/Ai.h"
#include "morvane/bot/data/StoredCopy.h"
#include "morvane/state.h"
#include "morvane/utils/Text.h"

namespace morvane::data {

using vx::text::py_str;

namespace {

// Both sides are lower-cased, so keywords may be written in any case; "student" is found in
// "Studentenwohnung". fromUtf8 keeps umlauts in the keywords intact.
bool contains_any(const QString& text, std::initializer_list<const char*> keywords) {
    const QString lowered = text.toLower();
    for (const char* k : keywords)
        if (lowered.contains(QString::fromUtf8(k).toLower()))
            return true;
    return false;
}

// Numbers and null are refused with an exception instead of being turned into text.
QString text_of(const Json& v, const char* what) {
    if (!v.is_string())
        throw std::invalid_argument(std::string("the ") + what + " of an ad must be a text");
    return QString::fromStdString(v.get<std::string>());
}

using FlagRule = bool (*)(const QString&);
// The one table behind both compute_flags and get_filters, so a rule added here appears in both
// under the same name.
const std::pair<const char*, FlagRule> kRules[] = {
    {"IS_EXCHANGE", &is_exchange_from_text},
    {"IS_UNDER_LEASE", &is_under_lease_from_text},
    {"IS_SHARED", &is_shared_from_text},
    {"IS_WBS", &is_wbs_from_text},
    {"IS_RESERVED", &is_reserved_from_text},
    {"IS_BAD_LOCATION", &is_bad_location_from_text},
    {"IS_FOR_STUDENTS", &is_for_students_from_text},
};

} // namespace

bool is_exchange_from_text(const QString& text) {
    return contains_any(text, {"tausch", "swap"});
}
bool is_under_lease_from_text(const QString& text) {
    return contains_any(text, {"untermiet", "untervermiet", "zwischenmiet", "monate", "months", "wochen",
                               "weeks", "kurze Zeit", "jahr"});
}
bool is_shared_from_text(const QString& text) {
    const QString lowered = text.toLower();
    // One "wg-" anywhere in the text answers false, even if "wg" also stands elsewhere; "Zimmer in
    // WG" answers true.
    return !lowered.contains(QStringLiteral("wg-")) && lowered.contains(QStringLiteral("wg"));
}
bool is_wbs_from_text(const QString& text) {
    return contains_any(text, {"wbs"});
}
bool is_reserved_from_text(const QString& text) {
    return contains_any(text, {"reserviert"});
}
bool is_bad_location_from_text(const QString& text) {
    return contains_any(text, {"biesdorf",   "lichtenrade", "hellersdorf",
                               "potsdam",    "hennigsdorf", "marzahn",
                               "weißensee",  "steglitz",    "friedenauweissensee",
                               "karlshorst", "Oberkrämer",  "Velten",
                               "spandau",    "bergfelde",   "treptow ",
                               "köpenick",   "teltow",      "hohenschönhausen",
                               "karow",      "neuendorf",   "schönefeld",
                               "panketal",   "brandenburg", "bernau",
                               "zehlendorf", "lichterfelde"});
}
bool is_for_students_from_text(const QString& text) {
    return contains_any(text, {"student"});
}

// The lookup given to Model captures this and turns the key into text before searching by link.
Ad::Ad(const Json& kw)
    : Model([this](const Json& key) -> ModelPtr { return get_by_link(py_str(key)); },
            kwarg(kw, "host", Json())) {
    check_kwargs(kw, {"price", "link", "location", "date", "rooms", "size", "title", "filters"});
    auto g = lock_fields();
    // Omitted fields fall back to empty text, which lets compute_flags work on an ad built from a
    // host alone, as create_for does.
    for (const char* f : {"price", "link", "location", "date", "rooms", "size", "title"})
        put_field_locked(std::string("_") + f, kwarg(kw, f, ""));
    // Time of construction; copy_db_object replaces it with the stored time when there is one.
    put_field_locked("_entry_date", utils::get_current_time_string().toStdString());
    put_field_locked("_filters", kwarg(kw, "filters", Json::array()));
}

AdPtr Ad::create(const Json& kwargs) {
    return std::make_shared<Ad>(kwargs);
}

// Lets code that knows only RecordClass build ads, such as the Pusher's query.
RecordClass Ad::record_class() {
    return {QStringLiteral("Ad"), [](const Json& kw) -> RecordPtr { return create(kw); }};
}

QVariant Ad::read_price() const {
    return py_str(field("_price"));
}

// The link in its text form is the key, the same form that the lookup in the constructor uses.
QString Ad::pk() const {
    return py_str(field("_link"));
}

Json Ad::compute_flags() const {
    Json title, location;
    {
        // Title and location are copied under one lock, so they belong to the same state; the
        // rules then run on the copies without holding it.
        auto g = lock_fields();
        title = field_locked("_title");
        location = field_locked("_location");
    }
    // The space keeps keywords from forming across the join: a title ending in "w" before a
    // location starting with "g" would otherwise contain "wg". Title "Wohnung" with location
    // "Spandau" sets IS_BAD_LOCATION.
    const QString text = text_of(title, "title") + QLatin1Char(' ') + text_of(location, "location");
    Json flags = Json::object();
    for (const auto& [name, rule] : kRules)
        flags[name] = rule(text);
    return flags;
}

Json Ad::apply_filters() {
    Json flags = compute_flags();
    put_field("_filters", flags);
    return flags;
}

// Names come in the order of the rule table.
QStringList Ad::get_filters() const {
    QStringList names;
    for (const auto& rule : kRules)
        names << QString::fromLatin1(rule.first);
    return names;
}

Json Ad::convert_to_dict() const {
    // Done before the lock below is taken, because compute_flags takes it itself. The result
    // therefore carries fresh flags, whatever _filters held before.
    const Json flags = compute_flags();
    put_field("_filters", flags);
    auto g = lock_fields();
    // A reference into the fields, valid only while the lock is held.
    const Json& date = field_locked("_date");
    Json d = Json::object();
    d["price"] = field_locked("_price");
    d["size"] = field_locked("_size");
    d["rooms"] = field_locked("_rooms");
    d["host"] = field_locked("_host");
    d["link"] = field_locked("_link");
    d["location"] = field_locked("_location");
    // A null date reaches parse_date as no value, not as the text form of null.
    d["date"] =
        parse_date(date.is_null() ? std::nullopt : std::optional<QString>(py_str(date))).toStdString();
    d["state"] = field_locked("_state");
    d["title"] = field_locked("_title");
    d["entry_date"] = field_locked("_entry_date");
    d["filters"] = flags;
    return d;
}

void Ad::copy_db_object(const Json& db) {
    for (const char* k : {"price", "host", "link", "location", "date", "title", "state", "rooms", "size",
                          "entry_date", "filters"}) {
        // The entry is asked for before the null test, so null is accepted as a value but the key
        // itself is expected. Fields are written one by one, and an exception at a later key
        // leaves the earlier ones changed.
        const Json& v = required_entry(db, k);
        // Null keeps what the ad already has, such as the creation time set by the constructor.
        if (v.is_null())
            continue;
        const std::string name = std::string("_") + k;
        // These three are written with put_field, as elsewhere in this class; the others go
        // through set_field, like set_price.
        if (name == "_state" || name == "_entry_date" || name == "_filters")
            put_field(name, v);
        else
            set_field(name, v);
    }
}

void Ad::validate_data() const {
    auto g = lock_fields();
    // Only null counts as missing here; empty text passes.
    if (field_locked("_price").is_null())
        throw AssertionError("Error. Price is missing from ad object");
    if (field_locked("_host").is_null())
        throw AssertionError("Error. Host is missing from ad object");
    if (field_locked("_link").is_null())
        throw AssertionError("Error. Ad links is missing from ad object");
}

QStringList Ad::properties() const {
    return {QStringLiteral("entry_date"), QStringLiteral("price"),    QStringLiteral("host"),
            QStringLiteral("link"),       QStringLiteral("location"), QStringLiteral("date"),
            QStringLiteral("rooms"),      QStringLiteral("size"),     QStringLiteral("state"),
            QStringLiteral("title"),      QStringLiteral("filters")};
}

AdPtr Ad::get_by_link(const QString& ad_link) const {
    return stored_copy(*this, ad_link, QStringLiteral("Ad not found!: "));
}

} // namespace morvane::data
