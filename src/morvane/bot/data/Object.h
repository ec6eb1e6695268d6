#pragma once
// The generic record of providers that yield no offers (sites read in the bot's browser window,
// web-mail bots): a space, a state and three plain fields, but no key and no dictionary, so the
// store can neither save nor find one. Its hooks do nothing.
#include "morvane/obj/target/Model.h"

namespace morvane::data {

class Object;
using ObjectPtr = std::shared_ptr<Object>;

class Object : public Model {
    Q_OBJECT
public:
    // kwargs {"host": ...} (the only name it takes), or the host as the only positional value.
    static ObjectPtr create(const Json& kwargs);
    static ObjectPtr create_for(const QString& host) { return create(Json{{"host", host.toStdString()}}); }
    static RecordClass record_class();
    explicit Object(const Json& host);

    Json link() const { return field("link"); }
    Json payload() const { return field("payload"); }
    Json downloaded_file() const { return field("downloaded_file"); }
    void set_link(Json v) { put_field("link", std::move(v)); }
    void set_payload(Json v) { put_field("payload", std::move(v)); }
    void set_downloaded_file(Json v) { put_field("downloaded_file", std::move(v)); }

    // No key: pk() throws, has_key() is false.
    QString pk() const override;
    bool has_key() const override { return false; }
    Json convert_to_dict() const override { return Json(); }
    void copy_db_object(const Json&) override {}
    void validate_data() const override {}
    QStringList get_filters() const override { return {}; }
    Json apply_filters() override { return Json(); }
    ModelPtr get_by_link(const Json&) const { return nullptr; }
};

} // namespace morvane::data
