/*
 * Holds a record as named JSON fields behind one mutex, offers them to QML as properties, and
 * moves the record in and out of the shared store. The host is fixed first, because it names the
 * store space used by every read and write. State setters validate, change the state and then
 * write; queries walk the host's space and sift records by filter flags and state. Storing calls
 * self(), so the object must already be owned by a shared pointer.
 */
#include "morvane/obj/target/Model.h"

#include "lib/text/PyText.h"
#include "morvane/KeyError.h"
#include "morvane/constants/Constants.h"
#include "morvane/obj/target/JsonVariant.h"
#include "morvane/state.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

namespace morvane {

using vx::text::py_str;

namespace {

// A static value, so that field_locked() can return a reference even for a name that is absent.
const Json& null_json() {
    static const Json n;
    return n;
}

} // namespace

// The result points into data and is valid only as long as data lives unchanged.
const Json& required_entry(const Json& data, const char* key) {
    if (!data.is_object() || !data.contains(key))
        throw KeyError(QString::fromLatin1(key), QStringLiteral("record dictionary"));
    return data[key];
}

Model::Model(Lookup lookup, const Json& host) : QObject(nullptr), get_by_id(std::move(lookup)) {
    put_field("_state", static_cast<int>(AD_STATE_NEW));
    if (host.is_null() || py_str(host).isEmpty())
        throw std::invalid_argument("Cannot create model object, host not set");
    put_field("_host", host);
    // A record built on a worker thread is handed to the application's thread. Qt allows this only
    // from the object's current thread and without a parent, and both hold here.
    if (QCoreApplication* app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
}

Model::~Model() = default;

// ---- fields ---------------------------------------------------------------------------------------

const Json& Model::field_locked(std::string_view name) const {
    // The caller must hold m_mx, and may use the returned reference only while holding it, since a
    // later put can replace the value or move the vector's storage. field() therefore returns a
    // copy.
    for (const auto& [n, v] : m_fields)
        if (n == name)
            return v;
    return null_json();
}

void Model::put_field_locked(std::string_view name, Json value) const {
    // Replaces an existing entry in place and appends only a new name, so names stay unique.
    for (auto& [n, v] : m_fields)
        if (n == name) {
            v = std::move(value);
            return;
        }
    m_fields.emplace_back(std::string(name), std::move(value));
}

Json Model::field(std::string_view name) const {
    std::lock_guard<std::mutex> g(m_mx);
    return field_locked(name);
}

bool Model::has_field(std::string_view name) const {
    std::lock_guard<std::mutex> g(m_mx);
    return std::any_of(m_fields.begin(), m_fields.end(), [&](const auto& f) { return f.first == name; });
}

void Model::put_field(std::string_view name, Json value) const {
    std::lock_guard<std::mutex> g(m_mx);
    put_field_locked(name, std::move(value));
}

// The signal goes out after put_field() has released the mutex. A directly connected slot that
// reads a field would otherwise lock the same non-recursive mutex again and hang. Code that must
// stay silent calls put_field() instead.
void Model::set_field(std::string_view name, Json value) {
    put_field(name, std::move(value));
    emit stateChanged();
}

QVariant Model::read_prop(std::string_view name) const {
    return json_to_variant(field(name));
}

void Model::write_prop(std::string_view name, const QVariant& value) {
    set_field(name, variant_to_json(value));
}

void Model::check_kwargs(const Json& kwargs, std::initializer_list<const char*> names) {
    if (kwargs.is_null())
        return;
    if (!kwargs.is_object())
        throw std::invalid_argument("record arguments must be a mapping of names");
    for (auto it = kwargs.begin(); it != kwargs.end(); ++it) {
        // The host is accepted for any record, whether or not names lists it.
        if (it.key() == "host")
            continue;
        if (std::none_of(names.begin(), names.end(), [&](const char* n) { return it.key() == n; }))
            throw std::invalid_argument("unexpected keyword argument '" + it.key() + "'");
    }
}

// A name that is present with a null value yields null; the fallback is only for an absent name.
Json Model::kwarg(const Json& kwargs, const char* name, Json fallback) {
    if (kwargs.is_object() && kwargs.contains(name))
        return kwargs[name];
    return fallback;
}

Json Model::host_value() const {
    return field("_host");
}

QString Model::host() const {
    return py_str(field("_host"));
}

int Model::state() const {
    const Json s = field("_state");
    return s.is_number() ? s.get<int>() : static_cast<int>(AD_STATE_NEW);
}

void Model::set_state(int s) {
    set_field("_state", s);
}

// The stamps leave the lock as texts of their own: the store's thread replaces them while request
// threads read them, and a text shared by its reference count alone is freed in Qt's library,
// out of ThreadSanitizer's sight.
std::optional<QString> Model::created_at() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_created ? std::optional<QString>(QString(m_created->constData(), m_created->size()))
                     : std::nullopt;
}
std::optional<QString> Model::updated_at() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_updated ? std::optional<QString>(QString(m_updated->constData(), m_updated->size()))
                     : std::nullopt;
}
void Model::set_created_at(const std::optional<QString>& v) {
    std::lock_guard<std::mutex> g(m_mx);
    m_created = v;
}
void Model::set_updated_at(const std::optional<QString>& v) {
    std::lock_guard<std::mutex> g(m_mx);
    m_updated = v;
}

Json Model::apply_filters() {
    put_field("_filters", Json::object());
    return Json::object();
}

// Queries reach this only when they have filter keys, so records without filters can still be
// listed without keys.
Json Model::filters() const {
    throw std::logic_error(std::string(metaObject()->className()) + " records have no filters");
}

ModelPtr Model::self() {
    return shared_from_this();
}

// ---- storing --------------------------------------------------------------------------------------

void Model::set_read() {
    // Comes before the state change, so an exception here leaves the old state in place. The other
    // setters keep the same order.
    validate_data();
    set_state(AD_STATE_READ);
    write_to_db();
}
void Model::set_sent() {
    validate_data();
    set_state(AD_STATE_SENT);
    write_to_db();
}
void Model::set_unread() {
    validate_data();
    set_state(AD_STATE_NEW);
    write_to_db();
}
void Model::set_error() {
    validate_data();
    set_state(AD_STATE_ERROR);
    write_to_db();
}
void Model::set_aborted() {
    validate_data();
    set_state(AD_STATE_CANCELLED);
    write_to_db();
}

void Model::write_to_db() {
    validate_data();
    const std::shared_ptr<State> st = state_ptr();
    const ModelPtr me = self();
    const QString space = host();
    // Tries to replace the stored record first and adds this one only when the store reports that
    // it updated nothing.
    if (!st->update_vector(space, me, me))
        st->add_vector(space, me);
}

// The stored state wins over this object's. The entry date is taken over only if both records have
// that field, so none is created here.
void Model::take_stored(const Model& stored) {
    put_field("_state", stored.field("_state"));
    if (has_field("_entry_date") && stored.has_field("_entry_date"))
        put_field("_entry_date", stored.field("_entry_date"));
}

// Returns false when the record was new and has been added, true when the store already had one.
// In the second case this object takes the stored state, then its data is copied into the stored
// record.
bool Model::sync_with_db() {
    validate_data();
    const std::shared_ptr<State> st = state_ptr();
    const ModelPtr me = self();
    const RecordPtr found = st->get_vector(host(), me);
    if (!found) {
        st->add_vector(host(), me);
        return false;
    }
    const auto stored = std::dynamic_pointer_cast<Model>(found);
    // When the store returns this very object there is nothing to merge.
    if (!stored || stored.get() == this)
        return true;
    take_stored(*stored);
    // Compares the dictionaries before and after the copy, so identical data causes no write.
    const Json before = stored->convert_to_dict();
    stored->copy_db_object(convert_to_dict());
    if (stored->convert_to_dict() != before)
        stored->write_to_db();
    set_created_at(stored->created_at());
    set_updated_at(stored->updated_at());
    return true;
}

bool Model::object_exists() {
    return state_ptr()->get_vector(host(), self()) != nullptr;
}

// ---- queries --------------------------------------------------------------------------------------

std::vector<ModelPtr> Model::_get_all_by_state(std::optional<int> vec_state, const UserFilters& uf) {
    // With neither All nor Keys the key list stays empty and only the state decides; vec_state
    // without a value accepts any state. A host without a space gives an empty result.
    QStringList keys;
    if (uf.kind == UserFilters::Kind::All)
        keys = get_filters();
    else if (uf.kind == UserFilters::Kind::Keys)
        keys = uf.keys;
    std::vector<ModelPtr> results;
    const auto space = state_ptr()->get_space(host());
    if (!space)
        return results;
    for (const RecordPtr& r : *space) {
        const auto rec = std::dynamic_pointer_cast<Model>(r);
        if (!rec)
            continue;
        // Called before filters() so that the flags are worked out afresh for this query.
        rec->apply_filters();
        bool left_out = false;
        if (!keys.isEmpty()) {
            const Json flags = rec->filters();
            for (const QString& k : keys) {
                const Json& flag = required_entry(flags, k.toStdString().c_str());
                // A set flag leaves the record out. With flags a = false and b = true, the key a
                // alone keeps it, while a and b together drop it. False, null, 0 and an empty text
                // count as not set; a key missing from the flags throws KeyError.
                if (flag.is_boolean() ? flag.get<bool>() : !(flag.is_null() || flag == 0 || flag == "")) {
                    left_out = true;
                    break;
                }
            }
        }
        if (left_out || (vec_state && rec->state() != *vec_state))
            continue;
        results.push_back(rec);
    }
    return results;
}

std::vector<ModelPtr> Model::get_all(const UserFilters& f) {
    return _get_all_by_state(std::nullopt, f);
}
std::vector<ModelPtr> Model::get_all_new(const UserFilters& f) {
    return _get_all_by_state(AD_STATE_NEW, f);
}
std::vector<ModelPtr> Model::get_all_read(const UserFilters& f) {
    return _get_all_by_state(AD_STATE_READ, f);
}
std::vector<ModelPtr> Model::get_all_sent() {
    return _get_all_by_state(AD_STATE_SENT, UserFilters::none());
}

// A missing space throws here, where the queries return an empty list. The records are collected
// first, so nothing is deleted while the space is being walked.
void Model::clean_unread() {
    const std::shared_ptr<State> st = state_ptr();
    const auto space = st->get_space(host());
    if (!space)
        throw std::runtime_error(("the record store holds no space " + host()).toStdString());
    std::vector<RecordPtr> unread;
    for (const RecordPtr& r : *space)
        if (const auto m = std::dynamic_pointer_cast<Model>(r); m && m->state() == AD_STATE_NEW)
            unread.push_back(r);
    for (const RecordPtr& r : unread)
        st->delete_vector(host(), r);
}

} // namespace morvane
