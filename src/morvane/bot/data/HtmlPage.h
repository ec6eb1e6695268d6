#pragma once
// A whole web page as one record: its text, and as its key the SHA-256 digest of that text, so
// that a changed page gives a new key and an unchanged page the same one.
#include "morvane/obj/target/Model.h"

namespace morvane::data {

class HTMLPage;
using HTMLPagePtr = std::shared_ptr<HTMLPage>;

class HTMLPage : public Model {
    Q_OBJECT
    Q_PROPERTY(QVariant date READ read_date WRITE write_date NOTIFY stateChanged)
    Q_PROPERTY(QVariant data READ read_data WRITE write_data NOTIFY stateChanged)
    Q_PROPERTY(QVariant hash READ read_hash WRITE write_hash NOTIFY stateChanged)
    Q_PROPERTY(QVariant filters READ read_filters WRITE write_filters NOTIFY stateChanged)
    Q_PROPERTY(int state READ state WRITE set_state NOTIFY stateChanged)
    Q_PROPERTY(QVariant link READ read_link WRITE write_link NOTIFY stateChanged)
public:
    // kwargs: data (stored as its text form), hash (kept when a non-empty text, else the digest
    // of data; null is refused), date, link, filters and the required host.
    static HTMLPagePtr create(const Json& kwargs);
    static HTMLPagePtr create_for(const QString& host) { return create(Json{{"host", host.toStdString()}}); }
    static RecordClass record_class();
    explicit HTMLPage(const Json& kwargs);

    // The SHA-256 digest of the UTF-8 text form of data, 64 lower-case hex digits.
    static QString get_hash(const Json& data);

    // date reads as its text form.
    QVariant read_date() const;
    void write_date(const QVariant& v) { write_prop("_date", v); }
    VX_RECORD_FIELD(data)
    VX_RECORD_FIELD(hash)
    VX_VIEW_PROP(filters)
    VX_RECORD_FIELD(link)
    Json date() const { return field("_date"); }
    void set_date(Json v) { set_field("_date", std::move(v)); }
    Json entry_date() const { return field("_entry_date"); }

    QString pk() const override;
    Json convert_to_dict() const override;
    void copy_db_object(const Json& db_object) override;
    void validate_data() const override;
    QStringList properties() const override;
    Json filters() const override { return field("_filters"); }

    // A copy of the stored page with that text; AssertionError when none.
    HTMLPagePtr get_by_hash(const Json& data) const;
};

} // namespace morvane::data
