#pragma once
// The part offer: one offer of one part number by one supplier at one price, as a supplier's or
// marketplace's site shows it. Its key is the part number, the supplier and the price joined by
// single blanks; the not-found placeholder (price 0.01, supplier and location "Not found
// (Vandrelix)") is an offer like any other.
//
// Made by the class's factory from keyword arguments (pn, desc, supplier, qty, cond, cert,
// delivery, location, price, link and the required host); unknown names are refused. Values
// keep their JSON kinds (the price 12.0 and the text "12.00" give two keys).
#include "morvane/obj/target/Model.h"

#include <map>

namespace morvane::data {

inline const QString NOT_FOUND = QStringLiteral("Not found (Vandrelix)");

class AvItem;
using AvItemPtr = std::shared_ptr<AvItem>;

class AvItem : public Model {
    Q_OBJECT
    Q_PROPERTY(QVariant host READ read_host WRITE write_host NOTIFY stateChanged)
    Q_PROPERTY(QVariant pn READ read_pn WRITE write_pn NOTIFY stateChanged)
    Q_PROPERTY(QVariant desc READ read_desc WRITE write_desc NOTIFY stateChanged)
    Q_PROPERTY(QVariant supplier READ read_supplier WRITE write_supplier NOTIFY stateChanged)
    Q_PROPERTY(int state READ state WRITE set_state NOTIFY stateChanged)
    Q_PROPERTY(QVariant qty READ read_qty WRITE write_qty NOTIFY stateChanged)
    Q_PROPERTY(QVariant remarks READ read_remarks WRITE write_remarks NOTIFY stateChanged)
    Q_PROPERTY(QVariant cond READ read_cond WRITE write_cond NOTIFY stateChanged)
    Q_PROPERTY(QVariant cert READ read_cert WRITE write_cert NOTIFY stateChanged)
    Q_PROPERTY(QVariant delivery READ read_delivery WRITE write_delivery NOTIFY stateChanged)
    Q_PROPERTY(QVariant location READ read_location WRITE write_location NOTIFY stateChanged)
    Q_PROPERTY(QVariant price READ read_price WRITE write_price NOTIFY stateChanged)
    Q_PROPERTY(QVariant pk READ read_pk WRITE write_pk NOTIFY stateChanged)
    Q_PROPERTY(QVariant link READ read_link WRITE write_link NOTIFY stateChanged)
public:
    static AvItemPtr create(const Json& kwargs);
    static RecordClass record_class();
    // The placeholder for a part number that a site has no offer for.
    static AvItemPtr not_found(const QString& host, const QString& pn);

    VX_VIEW_PROP(host)
    VX_RECORD_FIELD(pn)
    VX_RECORD_FIELD(desc)
    VX_RECORD_FIELD(supplier)
    VX_RECORD_FIELD(qty)
    VX_RECORD_FIELD(remarks)
    VX_VIEW_PROP(cond)
    VX_RECORD_FIELD(cert)
    VX_RECORD_FIELD(delivery)
    VX_RECORD_FIELD(location)
    VX_RECORD_FIELD(price)
    VX_VIEW_PROP(pk)
    VX_RECORD_FIELD(link)

    Json cond() const { return field("_cond"); }
    // Normalises a site's condition text (printing its steps) and emits nothing. A value that
    // is not a text throws and leaves the condition as it was.
    void set_cond(const Json& value);
    static QString normalise_cond(const Json& value);
    static const std::map<QString, QString>& cond_map();

    QString pk() const override;
    Json convert_to_dict() const override;
    void copy_db_object(const Json& db_object) override;
    void validate_data() const override;
    QStringList properties() const override;

    // A copy of the stored offer of that key; AssertionError "Ad not found!: <key>" when none.
    AvItemPtr get_by_pn_price_supplier(const QString& pk) const;
    // The first stored offer of this space with exactly that part number, or none.
    AvItemPtr get_item_by_pn(const QString& pn) const;

    explicit AvItem(const Json& kwargs);

private:
    QString key_locked() const;
};

} // namespace morvane::data
