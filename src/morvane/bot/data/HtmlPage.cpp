/*
 * Wraps a page's text as a record whose key is a digest of that text, and reads such records back
 * from the store. The constructor turns the data into text and computes the digest when no hash is
 * given. get_by_hash digests the wanted text in the same way and leaves the lookup and copying to
 * stored_copy, which fills a new record through copy_db_object.
 */
#include "morvane/bot/data/HtmlPage.h"

#include "lib/text/PyText.h"
#include "morvane/bot/data/StoredCopy.h"
#include "morvane/state.h"
#include "morvane/utils/Text.h"

#include <QCryptographicHash>

namespace morvane::data {

using vx::text::py_str;

HTMLPage::HTMLPage(const Json& kw)
    : Model([this](const Json& d) -> ModelPtr { return get_by_hash(d); }, kwarg(kw, "host", Json())) {
    check_kwargs(kw, {"data", "hash", "date", "link", "filters"});
    const Json data = kwarg(kw, "data", "");
    const Json hash = kwarg(kw, "hash", "");
    if (!hash.is_string())
        throw std::invalid_argument("the hash of a page must be a text");
    auto g = lock_fields();
    put_field_locked("_data", py_str(data).toStdString());
    // The digest is taken over the same text form that is stored in _data, so hashing the stored
    // text later gives this key again.
    put_field_locked("_hash", hash.get<std::string>().empty() ? Json(get_hash(data).toStdString()) : hash);
    put_field_locked("_date", kwarg(kw, "date", ""));
    put_field_locked("_link", kwarg(kw, "link", ""));
    // Set at construction and not taken over by copy_db_object, so a copy read from the store
    // carries the time at which the copy was made.
    put_field_locked("_entry_date", utils::get_current_time_string().toStdString());
    put_field_locked("_filters", kwarg(kw, "filters", Json::array()));
}

HTMLPagePtr HTMLPage::create(const Json& kwargs) {
    return std::make_shared<HTMLPage>(kwargs);
}

RecordClass HTMLPage::record_class() {
    return {QStringLiteral("HTMLPage"), [](const Json& kw) -> RecordPtr { return create(kw); }};
}

QString HTMLPage::get_hash(const Json& data) {
    return QString::fromLatin1(
        QCryptographicHash::hash(py_str(data).toUtf8(), QCryptographicHash::Sha256).toHex());
}

QVariant HTMLPage::read_date() const {
    return py_str(field("_date"));
}

QString HTMLPage::pk() const {
    return py_str(field("_hash"));
}

Json HTMLPage::convert_to_dict() const {
    // Although the method is const, this resets the record's own filters to an empty object; a
    // caller that needs them must read filters() first.
    put_field("_filters", Json::object());
    auto g = lock_fields();
    Json d = Json::object();
    for (const char* f : {"data", "hash", "date", "link", "state", "entry_date"})
        d[f] = field_locked(std::string("_") + f);
    d["filters"] = Json::object();
    return d;
}

void HTMLPage::copy_db_object(const Json& db) {
    for (const char* k : {"data", "hash", "date", "link", "filters", "state"}) {
        const Json& v = required_entry(db, k);
        if (v.is_null())
            continue;
        const std::string name = std::string("_") + k;
        if (name == "_filters" || name == "_state")
            put_field(name, v);
        else
            set_field(name, v);
    }
}

void HTMLPage::validate_data() const {
    auto g = lock_fields();
    if (field_locked("_data").is_null())
        throw AssertionError("Error. Data is missing from htmlpage object");
    if (field_locked("_hash").is_null())
        throw AssertionError("Error. Hash is missing from htmlpage object");
}

QStringList HTMLPage::properties() const {
    return {QStringLiteral("entry_date"), QStringLiteral("date"),    QStringLiteral("data"),
            QStringLiteral("hash"),       QStringLiteral("filters"), QStringLiteral("state"),
            QStringLiteral("link")};
}

// Takes the page's text, not its digest, which would be hashed a second time. A page built with a
// hash of its own has that as its key and is not matched by its text.
HTMLPagePtr HTMLPage::get_by_hash(const Json& data) const {
    return stored_copy(*this, get_hash(data), QStringLiteral("HTMLPage Not found not found!: "));
}

} // namespace morvane::data
