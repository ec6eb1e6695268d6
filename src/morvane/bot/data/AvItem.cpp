/*
 * Builds offer records from keyword arguments, shortens their condition text, and carries them to
 * and from the shared store as dictionaries. Values sit in the base class under names with a
 * leading underscore, and methods that need several at once hold the field lock meanwhile. The key
 * is worked out again from part number, supplier and price whenever pk or convert_to_dict is
 * called. get_by_pn_price_supplier looks a key up in the record's host space and fills a new
 * record through copy_db_object, whereas get_item_by_pn hands out the stored record itself.
 */
#include "morvane/bot/data/AvItem.h"

#include "lib/text/PyText.h"
#include "morvane/state.h"

#include <QStringList>
#include <cstring>
#include <iostream>

namespace morvane::data {

using vx::text::py_str;

namespace {

void print_line(const QString& text) {
    const std::string line = text.toStdString() + "\n";
    std::cout << line << std::flush;
}

// The first n code points of a text.
QString first_chars(const QString& s, int n) {
    // Counting in UCS-4 keeps a character outside the basic plane whole; counted in QString's
    // UTF-16 units it would be two, and a cut could fall between them.
    const QVector<uint> cps = s.toUcs4();
    return QString::fromUcs4(cps.constData(), std::min<int>(n, cps.size()));
}

} // namespace

// The base class receives a lookup that captures this, so it may be called only once construction
// is over and while the record lives.
AvItem::AvItem(const Json& kw)
    : Model([this](const Json& key) -> ModelPtr { return get_by_pn_price_supplier(py_str(key)); },
            kwarg(kw, "host", Json())) {
    check_kwargs(kw,
                 {"pn", "desc", "supplier", "qty", "cond", "cert", "delivery", "location", "price", "link"});
    // One lock spans the writes and the key below, because key_locked reads the fields without
    // locking them itself.
    auto g = lock_fields();
    put_field_locked("_pn", kwarg(kw, "pn", ""));
    put_field_locked("_desc", kwarg(kw, "desc", ""));
    put_field_locked("_supplier", kwarg(kw, "supplier", ""));
    put_field_locked("_qty", kwarg(kw, "qty", Json()));
    put_field_locked("_cond", kwarg(kw, "cond", Json()));
    put_field_locked("_cert", kwarg(kw, "cert", Json()));
    put_field_locked("_delivery", kwarg(kw, "delivery", Json()));
    put_field_locked("_location", kwarg(kw, "location", Json()));
    put_field_locked("_price", kwarg(kw, "price", ""));
    Json key;
    // A part number or supplier that is not a text makes key_locked throw. The record is still
    // built, with a null _pk, so a null part number can be reported later by validate_data; pk()
    // will throw for it.
    try {
        key = key_locked().toStdString();
    } catch (const std::exception&) {
    }
    put_field_locked("_pk", key);
    put_field_locked("_link", kwarg(kw, "link", ""));
}

AvItemPtr AvItem::create(const Json& kwargs) {
    return std::make_shared<AvItem>(kwargs);
}

RecordClass AvItem::record_class() {
    return {QStringLiteral("AvItem"), [](const Json& kw) -> RecordPtr { return create(kw); }};
}

AvItemPtr AvItem::not_found(const QString& host, const QString& pn) {
    return create(Json{{"host", host.toStdString()},
                       {"pn", pn.toStdString()},
                       {"price", 0.01},
                       {"supplier", NOT_FOUND.toStdString()},
                       {"location", NOT_FOUND.toStdString()}});
}

const std::map<QString, QString>& AvItem::cond_map() {
    static const std::map<QString, QString> m = {{QStringLiteral("serviceable"), QStringLiteral("SV")},
                                                 {QStringLiteral("overhaul"), QStringLiteral("OH")},
                                                 {QStringLiteral("overhauled"), QStringLiteral("OH")}};
    return m;
}

// Known words are looked up trimmed and in lower case, so " Overhauled" gives "OH". Other text is
// split untrimmed at blanks: one word gives its first two characters with their case kept ("used"
// gives "us"), several words give upper-case initials ("as removed" gives "AR"). An empty text is
// one empty piece and stays empty.
QString AvItem::normalise_cond(const Json& value) {
    print_line(QStringLiteral("Setting cond"));
    print_line(py_str(value));
    if (!value.is_string())
        throw std::invalid_argument("a condition must be a text, not " + py_str(value).toStdString());
    const QString given = QString::fromStdString(value.get<std::string>());
    const QString lookup = given.trimmed().toLower();
    print_line(lookup);
    if (auto it = cond_map().find(lookup); it != cond_map().end())
        return it->second;
    const QStringList pieces = given.split(QLatin1Char(' '));
    Json printed = Json::array();
    for (const QString& p : pieces)
        printed.push_back(p.toStdString());
    print_line(py_str(printed));
    if (pieces.size() == 1)
        return first_chars(pieces.front(), 2);
    QString initials;
    for (const QString& p : pieces) {
        // An empty piece comes from a leading, trailing or doubled blank. It decides the result at
        // once, whatever initials were gathered: "new " gives "NE".
        if (p.isEmpty())
            return QStringLiteral("NE");
        initials += first_chars(p, 1);
    }
    return initials.toUpper();
}

void AvItem::set_cond(const Json& value) {
    put_field("_cond", normalise_cond(value).toStdString());
}

// The caller must hold the field lock. Part number "A1", supplier "Sup" and price "12.00" give "A1
// Sup 12.00". The price may be of another kind, even null, since its text form is used, but the
// other two must be texts.
QString AvItem::key_locked() const {
    const Json& pn = field_locked("_pn");
    const Json& supplier = field_locked("_supplier");
    if (!pn.is_string() || !supplier.is_string())
        throw std::invalid_argument("the part number and the supplier of an offer must be texts");
    return py_str(pn) + QLatin1Char(' ') + py_str(supplier) + QLatin1Char(' ') +
           py_str(field_locked("_price"));
}

QString AvItem::pk() const {
    auto g = lock_fields();
    return key_locked();
}

// Takes the fields and the key under one lock, so the "pk" entry agrees with the values beside it.
// Like pk(), it throws when the part number or supplier is not a text.
Json AvItem::convert_to_dict() const {
    auto g = lock_fields();
    Json d = Json::object();
    for (const char* f : {"pn", "desc", "supplier", "qty", "cond", "cert", "delivery", "location", "price"})
        d[f] = field_locked(std::string("_") + f);
    d["host"] = field_locked("_host");
    d["pk"] = key_locked().toStdString();
    d["state"] = field_locked("_state");
    d["link"] = field_locked("_link");
    return d;
}

void AvItem::copy_db_object(const Json& db) {
    bool changed = false;
    // A null entry leaves its field, except a null price that the dictionary's key was made with
    // (an offer stored without a price): the price is part of the key, and the offer must come back
    // under the key it was stored with.
    bool keyedWithoutPrice = false;
    // Rebuilds the key as it would read with a null price and compares it with the stored one.
    // Only when they match does the null overwrite this record's price; keeping the constructor's
    // "" would give the copy a different key.
    if (const auto pk = db.find("pk"), pn = db.find("pn"), sup = db.find("supplier"),
        price = db.find("price");
        pk != db.end() && pn != db.end() && sup != db.end() && price != db.end() && price->is_null())
        keyedWithoutPrice =
            py_str(*pk) == py_str(*pn) + QLatin1Char(' ') + py_str(*sup) + QLatin1Char(' ') + py_str(Json());
    auto take = [&](const char* key) {
        const Json& v = required_entry(db, key);
        if (v.is_null() && !(keyedWithoutPrice && std::strcmp(key, "price") == 0))
            return;
        const std::string name = std::string("_") + key;
        // The lock covers the compare and write of one field and is released before stateChanged
        // is emitted, so a slot can read the record without meeting this lock.
        auto g = lock_fields();
        if (field_locked(name) != v) {
            put_field_locked(name, v);
            changed = true;
        }
    };
    try {
        for (const char* k : {"pn", "desc", "supplier", "qty", "cond", "cert", "delivery", "location",
                              "price", "host", "state", "link"})
            take(k);
    } catch (...) {
        // Entries taken before the failure stay written, so listeners are told of them before the
        // exception goes on.
        if (changed)
            emit stateChanged();
        throw;
    }
    if (changed)
        emit stateChanged();
}

// Only null fails here. A part number left out at construction is "" and passes.
void AvItem::validate_data() const {
    if (field("_pn").is_null())
        throw AssertionError("Error. Part number is missing from offer object");
}

QStringList AvItem::properties() const {
    return {QStringLiteral("host"),     QStringLiteral("pn"),       QStringLiteral("desc"),
            QStringLiteral("supplier"), QStringLiteral("state"),    QStringLiteral("qty"),
            QStringLiteral("remarks"),  QStringLiteral("cond"),     QStringLiteral("cert"),
            QStringLiteral("delivery"), QStringLiteral("location"), QStringLiteral("price"),
            QStringLiteral("pk"),       QStringLiteral("link")};
}

AvItemPtr AvItem::get_by_pn_price_supplier(const QString& key) const {
    const RecordPtr found = state_ptr()->get_vector(host(), Json{{"pk", key.toStdString()}});
    if (!found)
        throw AssertionError(("Ad not found!: " + key).toStdString());
    AvItemPtr copy = create(Json{{"host", host_value()}});
    copy->copy_db_object(found->convert_to_dict());
    return copy;
}

// Compares exactly, case included, and returns the pointer from the space's list, so a change made
// through it reaches the stored offer. An absent space and a part number without an offer both
// give null.
AvItemPtr AvItem::get_item_by_pn(const QString& pn) const {
    const auto space = state_ptr()->get_space(host());
    if (!space)
        return nullptr;
    const std::string want = pn.toStdString();
    for (const RecordPtr& r : *space) {
        // A space can hold records of other classes; the cast fails for those and they are passed
        // over.
        auto offer = std::dynamic_pointer_cast<AvItem>(r);
        if (!offer)
            continue;
        const Json p = offer->field("_pn");
        if (p.is_string() && p.get_ref<const std::string&>() == want)
            return offer;
    }
    return nullptr;
}

} // namespace morvane::data
