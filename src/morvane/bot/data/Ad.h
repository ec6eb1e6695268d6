#pragma once
// The classified ad of the sample ad providers: price, link (its key), location, date, rooms,
// size and title as the site shows them, its creation time, and seven flags computed from title
// and location by fixed keyword rules, which let the bot leave ads out ("*" asks for all seven).
#include "morvane/obj/target/Model.h"

namespace morvane::data {

class Ad;
using AdPtr = std::shared_ptr<Ad>;

// The keyword rules: the text lower-cased, each keyword sought as a plain substring.
bool is_exchange_from_text(const QString& text);
bool is_under_lease_from_text(const QString& text);
bool is_shared_from_text(const QString& text);
bool is_wbs_from_text(const QString& text);
bool is_reserved_from_text(const QString& text);
bool is_bad_location_from_text(const QString& text);
bool is_for_students_from_text(const QString& text);

class Ad : public Model {
    Q_OBJECT
    Q_PROPERTY(QVariant price READ read_price WRITE write_price NOTIFY stateChanged)
    Q_PROPERTY(QVariant host READ read_host WRITE write_host NOTIFY stateChanged)
    Q_PROPERTY(QVariant link READ read_link WRITE write_link NOTIFY stateChanged)
    Q_PROPERTY(QVariant location READ read_location WRITE write_location NOTIFY stateChanged)
    Q_PROPERTY(QVariant date READ read_date WRITE write_date NOTIFY stateChanged)
    Q_PROPERTY(QVariant rooms READ read_rooms WRITE write_rooms NOTIFY stateChanged)
    Q_PROPERTY(QVariant size READ read_size WRITE write_size NOTIFY stateChanged)
    Q_PROPERTY(int state READ state WRITE set_state NOTIFY stateChanged)
    Q_PROPERTY(QVariant title READ read_title WRITE write_title NOTIFY stateChanged)
    Q_PROPERTY(QVariant filters READ read_filters WRITE write_filters NOTIFY stateChanged)
public:
    // kwargs: price, link, location, date, rooms, size, title, filters and the required host.
    static AdPtr create(const Json& kwargs);
    static AdPtr create_for(const QString& host) { return create(Json{{"host", host.toStdString()}}); }
    static RecordClass record_class();
    explicit Ad(const Json& kwargs);

    // The price reads as its text form.
    QVariant read_price() const;
    void write_price(const QVariant& v) { write_prop("_price", v); }
    VX_VIEW_PROP(host)
    VX_RECORD_FIELD(link)
    VX_RECORD_FIELD(location)
    VX_RECORD_FIELD(date)
    VX_RECORD_FIELD(rooms)
    VX_RECORD_FIELD(size)
    VX_RECORD_FIELD(title)
    VX_VIEW_PROP(filters)
    Json price() const { return field("_price"); }
    void set_price(Json v) { set_field("_price", std::move(v)); }
    // Not a Qt property: the creation time, "%m/%d/%y %H:%M:%S" local time.
    Json entry_date() const { return field("_entry_date"); }

    QString pk() const override;
    Json convert_to_dict() const override;
    void copy_db_object(const Json& db_object) override;
    void validate_data() const override;
    QStringList properties() const override;
    QStringList get_filters() const override;
    Json apply_filters() override;
    Json filters() const override { return field("_filters"); }

    // A copy of the stored ad of that link; AssertionError "Ad not found!: <link>" when none.
    AdPtr get_by_link(const QString& ad_link) const;

private:
    Json compute_flags() const;
};

} // namespace morvane::data
