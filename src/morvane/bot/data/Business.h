#pragma once
// An entry of a business-licence register: licence number (its key), link, trade-name number,
// issue and expiry dates as the register writes them, company name (the one required field) and
// licensed activities.
//
// Two factories make it: the record class's own (the seven fields, then the host, positional or
// by name) and the package-level one (license_no, host, link, trade_name_no, issue_date,
// expiry_date, company_name, activities: the host second, nothing further).
#include "morvane/obj/target/Model.h"

namespace morvane::data {

class Business;
using BusinessPtr = std::shared_ptr<Business>;

class Business : public Model {
    Q_OBJECT
    Q_PROPERTY(QVariant host READ read_host WRITE write_host NOTIFY stateChanged)
    Q_PROPERTY(QVariant link READ read_link WRITE write_link NOTIFY stateChanged)
    Q_PROPERTY(int state READ state WRITE set_state NOTIFY stateChanged)
    Q_PROPERTY(QVariant license_no READ read_license_no WRITE write_license_no NOTIFY stateChanged)
    Q_PROPERTY(QVariant trade_name_no READ read_trade_name_no WRITE write_trade_name_no NOTIFY stateChanged)
    Q_PROPERTY(QVariant issue_date READ read_issue_date WRITE write_issue_date NOTIFY stateChanged)
    Q_PROPERTY(QVariant expiry_date READ read_expiry_date WRITE write_expiry_date NOTIFY stateChanged)
    Q_PROPERTY(QVariant company_name READ read_company_name WRITE write_company_name NOTIFY stateChanged)
    Q_PROPERTY(QVariant activities READ read_activities WRITE write_activities NOTIFY stateChanged)
public:
    // By name: the seven fields and host.
    static BusinessPtr create(const Json& kwargs);
    // Positional values (a JSON array: the seven fields, then the host) and names.
    static BusinessPtr create_args(const Json& positional, const Json& kwargs = Json::object());
    // The package-level class: exactly license_no, host, link, ... positionally or by name.
    static BusinessPtr create_package(const Json& positional, const Json& kwargs = Json::object());
    static RecordClass record_class();
    static RecordClass package_record_class();

    Business(const Json& fields, const Json& host);

    VX_VIEW_PROP(host)
    VX_RECORD_FIELD(link)
    VX_RECORD_FIELD(license_no)
    VX_RECORD_FIELD(trade_name_no)
    VX_RECORD_FIELD(issue_date)
    VX_RECORD_FIELD(expiry_date)
    VX_RECORD_FIELD(company_name)
    VX_RECORD_FIELD(activities)

    // The licence number; a null QString when it has no value.
    QString pk() const override;
    Json convert_to_dict() const override;
    void copy_db_object(const Json& db_object) override;
    void validate_data() const override;
    QStringList properties() const override;

    BusinessPtr get_by_license_no(const QString& license_no) const;
};

} // namespace morvane::data
