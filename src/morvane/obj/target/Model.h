#pragma once
// The base of every scraped record: its space (host), its state, storing it in the record store
// (write_to_db, sync_with_db, the state operations), queries over its space by state and filter
// flags, and the Qt object that carries the record's properties and its one change signal
// stateChanged.
//
// Fields keep JSON's kinds (a price may be a text or a number, an unset field null) and are
// guarded by the record's own mutex: a bot's thread changes a record while the control API and
// the monitor read it. stateChanged is emitted after the mutex is released. Records are made by
// their class's factory as std::shared_ptr (the store holds the very objects everyone uses); a
// record made while an application exists lives in the application's thread, so that QML, which
// follows it there, sees its signals on the GUI thread.
//
// The store is never called with a record's mutex held (lock order: store, then record).
#include "morvane/constants/Constants.h"
#include "morvane/utils/ScrapedRecord.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane {

using Json = nlohmann::ordered_json;

// A record check that failed, or a look-up by key that found nothing.
class AssertionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Which filter flags a query reads: none, all of the record class's ("*"), or the keys given
// (a list holding "*" means the key "*").
struct UserFilters {
    enum class Kind { None, All, Keys };
    Kind kind = Kind::None;
    QStringList keys;
    static UserFilters none() { return {}; }
    static UserFilters all() { return {Kind::All, {}}; }
    static UserFilters of(QStringList keys) { return {Kind::Keys, std::move(keys)}; }
};

class Model;
using ModelPtr = std::shared_ptr<Model>;

class Model : public QObject, public ScrapedRecord, public std::enable_shared_from_this<Model> {
    Q_OBJECT
public:
    // The record class's look-up by key, kept as get_by_id.
    using Lookup = std::function<ModelPtr(const Json& key)>;

    ~Model() override;

    // The host as given (any value whose text form is not empty) and its text form, the space.
    Json host_value() const;
    QString host() const;
    int state() const;
    // The state property: stores the value and emits stateChanged.
    void set_state(int state);

    // State operations: the data check first, then the state, then write_to_db.
    void set_read();
    void set_sent();
    void set_unread();
    void set_error();
    void set_aborted();

    // Rewrites the stored record of this key with this one, or adds this one.
    void write_to_db();
    // Stores this record when its key is new (false). When the key is stored (true): this record
    // takes the stored state; the stored record takes this one's other fields and is written
    // when they changed.
    bool sync_with_db();
    bool object_exists();

    std::vector<ModelPtr> get_all(const UserFilters& user_filters = {});
    std::vector<ModelPtr> get_all_new(const UserFilters& user_filters = {});
    std::vector<ModelPtr> get_all_read(const UserFilters& user_filters = {});
    std::vector<ModelPtr> get_all_sent();
    std::vector<ModelPtr> _get_all_by_state(std::optional<int> vec_state,
                                            const UserFilters& user_filters = {});
    // Removes the space's records that are new now; throws when the store holds no such space.
    void clean_unread();

    // Record-class hooks.
    virtual QStringList get_filters() const { return {}; }
    // Recomputes the flags, keeps them in _filters and answers them (the base: an empty mapping).
    virtual Json apply_filters();
    // The flags by key; the base has none and throws.
    virtual Json filters() const;
    // The record's field names as the view declares them.
    virtual QStringList properties() const { return {}; }
    virtual void validate_data() const {}
    // False for records that have no key and cannot be stored.
    virtual bool has_key() const { return true; }

    Lookup get_by_id;

    // ScrapedRecord time stamps, under the record's mutex.
    std::optional<QString> created_at() const override;
    std::optional<QString> updated_at() const override;
    void set_created_at(const std::optional<QString>& v) override;
    void set_updated_at(const std::optional<QString>& v) override;

    // A field by its stored name ("_pn"); null when unset.
    Json field(std::string_view name) const;
    bool has_field(std::string_view name) const;

signals:
    void stateChanged();

protected:
    // Throws std::invalid_argument "Cannot create model object, host not set" for a host that is
    // null or whose text form is empty.
    Model(Lookup get_by_id, const Json& host);

    // Silent write (construction, copies that the class writes without a signal).
    void put_field(std::string_view name, Json value) const;
    // The view's write: store, then emit stateChanged.
    void set_field(std::string_view name, Json value);
    // Read a Qt property's backing field / write it from QML.
    QVariant read_prop(std::string_view name) const;
    void write_prop(std::string_view name, const QVariant& value);

    // One consistent view of several fields.
    std::unique_lock<std::mutex> lock_fields() const { return std::unique_lock<std::mutex>(m_mx); }
    const Json& field_locked(std::string_view name) const;
    void put_field_locked(std::string_view name, Json value) const;

    // Checks a factory's keyword arguments against the names it takes (host always allowed).
    static void check_kwargs(const Json& kwargs, std::initializer_list<const char*> names);
    static Json kwarg(const Json& kwargs, const char* name, Json fallback);

private:
    ModelPtr self();
    void take_stored(const Model& stored);

    mutable std::mutex m_mx;
    mutable std::vector<std::pair<std::string, Json>> m_fields; // in the order first set
    std::optional<QString> m_created, m_updated;
};

// The read and write functions a record class's Q_PROPERTY(QVariant x READ read_x WRITE write_x
// NOTIFY stateChanged) names: the backing field _x unchanged, and the view's write.
#define VX_VIEW_PROP(x)                                                                                      \
    QVariant read_##x() const {                                                                              \
        return read_prop("_" #x);                                                                            \
    }                                                                                                        \
    void write_##x(const QVariant& v) {                                                                      \
        write_prop("_" #x, v);                                                                               \
    }
// The same plus the C++ accessors x() and set_x() (which emits like the view's write).
#define VX_RECORD_FIELD(x)                                                                                   \
    VX_VIEW_PROP(x)                                                                                          \
    Json x() const {                                                                                         \
        return field("_" #x);                                                                                \
    }                                                                                                        \
    void set_##x(Json v) {                                                                                   \
        set_field("_" #x, std::move(v));                                                                     \
    }

// A value from a map that must be there (copy_db_object's entries): KeyError naming it.
const Json& required_entry(const Json& data, const char* key);

} // namespace morvane
