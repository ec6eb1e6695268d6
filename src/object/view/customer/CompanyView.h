/*
 * Each property reads its record field by key, and its setter stores through store_and_mark inside
 * write_guarded. The setters emit nothing themselves: text_changed follows from the base's change
 * signal, connected in the constructor.
 */
#pragma once
// The Qt side of a company: its name, city, country and address as text properties, all
// notified by text_changed.
#include "object/view/Viewtify.h"

namespace object {

class CompanyView : public Viewtify {
    Q_OBJECT
    Q_PROPERTY(QString company READ company WRITE setCompany NOTIFY text_changed)
    Q_PROPERTY(QString city READ city WRITE setCity NOTIFY text_changed)
    Q_PROPERTY(QString country READ country WRITE setCountry NOTIFY text_changed)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY text_changed)

public:
    CompanyView();

    QString company() const { return text_field(QStringLiteral("_company")); }
    void setCompany(const QString& v) {
        // The guard takes the property name, the store the field key with its underscore; that key
        // must match the getter's.
        write_guarded("company", [&] { store_and_mark("_company", v); });
    }
    QString city() const { return text_field(QStringLiteral("_city")); }
    void setCity(const QString& v) {
        write_guarded("city", [&] { store_and_mark("_city", v); });
    }
    QString country() const { return text_field(QStringLiteral("_country")); }
    void setCountry(const QString& v) {
        write_guarded("country", [&] { store_and_mark("_country", v); });
    }
    QString address() const { return text_field(QStringLiteral("_address")); }
    void setAddress(const QString& v) {
        write_guarded("address", [&] { store_and_mark("_address", v); });
    }

signals:
    // Doesn't tell which field changed, so bindings on all four properties are read again.
    void text_changed();

protected:
    vx::log::Logger& view_log() const override;
};

} // namespace object
