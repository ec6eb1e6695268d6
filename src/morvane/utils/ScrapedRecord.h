#pragma once
// What the record store's persistence needs of a scraped record (the stored-record base
// implements it): its key, its fields as an ordered JSON object, copying fields back, and the
// two time stamps of its row. A record class is a factory that makes a record from keyword
// arguments ({"host": space, ...}); it throws when it refuses them (an empty host).
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace morvane {

class ScrapedRecord {
public:
    virtual ~ScrapedRecord() = default;
    // The key, unique within the record's space.
    virtual QString pk() const = 0;
    // A new mapping of the fields, in the class's fixed order (the key under "pk" among them).
    virtual nlohmann::ordered_json convert_to_dict() const = 0;
    // Copies the fields of a mapping of that form into the record.
    virtual void copy_db_object(const nlohmann::ordered_json& data) = 0;

    virtual std::optional<QString> created_at() const { return m_createdAt; }
    virtual std::optional<QString> updated_at() const { return m_updatedAt; }
    virtual void set_created_at(const std::optional<QString>& v) { m_createdAt = v; }
    virtual void set_updated_at(const std::optional<QString>& v) { m_updatedAt = v; }

private:
    std::optional<QString> m_createdAt;
    std::optional<QString> m_updatedAt;
};

using RecordPtr = std::shared_ptr<ScrapedRecord>;

struct RecordClass {
    QString name;
    std::function<RecordPtr(const nlohmann::ordered_json& kwargs)> construct;
    RecordPtr operator()(const nlohmann::ordered_json& kwargs) const { return construct(kwargs); }
    explicit operator bool() const { return static_cast<bool>(construct); }
};

} // namespace morvane
