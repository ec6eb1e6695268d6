#pragma once
// The Qt side of a company: its name, city, country and address as text properties, all
// notified by text_changed.
#include "object/view/Viewtify.h"

namespace object {

class CompanyView : public Viewtify {
    Q_OBJECT
    Q_PROPERTY(QString company READ company WRITE set_company NOTIFY text_changed)
    Q_PROPERTY(QString city READ city WRITE set_city NOTIFY text_changed)
    Q_PROPERTY(QString country READ country WRITE set_country NOTIFY text_changed)
    Q_PROPERTY(QString address READ address WRITE set_address NOTIFY text_changed)

public:
    CompanyView();

    QString company() const { return text_field(QStringLiteral("_company")); }
    void set_company(const QString& v) { set_field(QStringLiteral("_company"), v); }
    QString city() const { return text_field(QStringLiteral("_city")); }
    void set_city(const QString& v) { set_field(QStringLiteral("_city"), v); }
    QString country() const { return text_field(QStringLiteral("_country")); }
    void set_country(const QString& v) { set_field(QStringLiteral("_country"), v); }
    QString address() const { return text_field(QStringLiteral("_address")); }
    void set_address(const QString& v) { set_field(QStringLiteral("_address"), v); }

signals:
    void text_changed();

protected:
    void emit_changed() override { emit text_changed(); }
};

} // namespace object
