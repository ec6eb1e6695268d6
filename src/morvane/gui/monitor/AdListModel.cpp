/*
 * Mirrors one host's space of the record store as list rows and feeds incoming records into that
 * store. Records enter through emit_value, are copied into the store by process_new_data, and come
 * back as rows through refresh, which compares the rows with a snapshot. Store notifications lead
 * to the same refresh by way of the Relay. The rows have no lock, so calls from other threads only
 * post work to the model's thread.
 */
#include "morvane/gui/monitor/AdListModel.h"

#include "logger/Logger.h"
#include "morvane/gui/monitor/MonitorLog.h"
#include "morvane/obj/target/Model.h"
#include "morvane/state.h"
#include "utils/PostTo.h"

#include <mutex>

namespace morvane::monitor {

namespace {

// Signed and unsigned integers keep separate 64-bit types, so a large unsigned value does not turn
// negative.
QVariant to_variant(const nlohmann::ordered_json& v) {
    using T = nlohmann::ordered_json::value_t;
    switch (v.type()) {
    case T::null:
    case T::discarded:
        return {};
    case T::boolean:
        return v.get<bool>();
    case T::number_integer:
        return QVariant::fromValue(v.get<qint64>());
    case T::number_unsigned:
        return QVariant::fromValue(v.get<quint64>());
    case T::number_float:
        return v.get<double>();
    case T::string:
        return QString::fromStdString(v.get<std::string>());
    // Arrays and objects become their JSON text: an array of 1 and 2 arrives as the string
    // "[1,2]".
    default:
        return QString::fromStdString(v.dump());
    }
}

} // namespace

// Carries the store's notifications to the model while it lives; the model's destructor cuts it
// off under the same mutex, so no notification reaches a model that is gone.
struct AdListModel::Relay {
    std::mutex mx;
    AdListModel* model = nullptr;
    void post() {
        // Held through the post as well, so the destructor cannot clear the pointer between the
        // check and its use.
        std::lock_guard<std::mutex> g(mx);
        if (model)
            ::utils::post_to(model, [m = model] { m->refresh(); });
    }
};

// Accepts a vector, a single record or a variant list, tried in that order. List elements that are
// not records are dropped, and a value of another kind gives an empty vector.
std::vector<RecordPtr> records_of(const QVariant& value) {
    if (value.canConvert<std::vector<RecordPtr>>())
        return value.value<std::vector<RecordPtr>>();
    std::vector<RecordPtr> out;
    if (value.canConvert<RecordPtr>()) {
        out.push_back(value.value<RecordPtr>());
        return out;
    }
    for (const QVariant& v : value.toList())
        if (v.canConvert<RecordPtr>())
            out.push_back(v.value<RecordPtr>());
    return out;
}

AdListModel::AdListModel(RecordClass record_class, QString host, QObject* parent)
    : QAbstractListModel(parent), m_class(std::move(record_class)), m_host(std::move(host)),
      m_relay(std::make_shared<Relay>()) {
    qRegisterMetaType<std::vector<RecordPtr>>();
    qRegisterMetaType<RecordPtr>();
    if (m_class) {
        try {
            // A probe record made from the host alone reveals the dictionary keys that become
            // roles. If making it throws, the model has no roles and data() returns empty values,
            // but rows are still counted.
            const RecordPtr probe = m_class(nlohmann::ordered_json{{"host", m_host.toStdString()}});
            const auto keys = probe->convert_to_dict();
            for (auto it = keys.begin(); it != keys.end(); ++it)
                m_roles << QByteArray::fromStdString(it.key());
        } catch (const std::exception& e) {
            LOG_ERROR(monitor_log(),
                      QStringLiteral("No record list for %1: %2").arg(m_host, QString::fromUtf8(e.what())));
        }
    }
    m_relay->model = this;
    // The callback holds the relay weakly, so the store's registration does not keep it alive
    // after the model has gone.
    std::weak_ptr<Relay> relay = m_relay;
    // The begin callback does nothing because refresh works out the inserted range itself.
    // Attaching comes before the first refresh, so a record added between the two still causes
    // another pass.
    state().attach_begin_end({[](int) {},
                              [relay] {
                                  if (auto r = relay.lock())
                                      r->post();
                              }},
                             m_host);
    connect(this, &AdListModel::new_data, this, &AdListModel::process_new_data);
    refresh();
}

AdListModel::~AdListModel() {
    std::lock_guard<std::mutex> g(m_relay->mx);
    m_relay->model = nullptr;
}

int AdListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AdListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_rows.size()))
        return {};
    // Reverses the numbering of roleNames(): Qt::UserRole + 1 is index 0, Qt::UserRole + 2 is
    // index 1. Built-in roles such as Qt::DisplayRole come out negative and yield an empty value.
    const int r = role - Qt::UserRole - 1;
    if (r < 0 || r >= m_roles.size())
        return {};
    try {
        const auto d = m_rows[size_t(index.row())]->convert_to_dict();
        const auto it = d.find(m_roles[r].toStdString());
        return it == d.end() ? QVariant() : to_variant(*it);
    } catch (const std::exception&) {
        return {};
    }
}

QHash<int, QByteArray> AdListModel::roleNames() const {
    QHash<int, QByteArray> out;
    for (int i = 0; i < m_roles.size(); ++i)
        out.insert(Qt::UserRole + 1 + i, m_roles[i]);
    return out;
}

void AdListModel::emit_value(const QVariant& records) {
    ::utils::post_to(this, [this, records] { emit new_data(records); });
}

RecordPtr AdListModel::record_at(int row) const {
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)] : nullptr;
}

void AdListModel::process_new_data(const QVariant& records) {
    const std::shared_ptr<State> st = state_ptr();
    for (const RecordPtr& rec : records_of(records)) {
        if (!rec || !m_class)
            continue;
        // The try block sits inside the loop, so one record that fails is logged and the others
        // are still stored.
        try {
            const RecordPtr copy = m_class(nlohmann::ordered_json{{"host", m_host.toStdString()}});
            copy->copy_db_object(rec->convert_to_dict());
            // A key the store holds already is not stored again (the bot's own pull step, or an
            // earlier pass, stored it).
            if (auto model = std::dynamic_pointer_cast<Model>(copy))
                model->sync_with_db();
            else
                st->add_vector(m_host, copy);
        } catch (const std::exception& e) {
            LOG_ERROR(monitor_log(), QStringLiteral("Could not store a record of %1: %2")
                                         .arg(m_host, QString::fromUtf8(e.what())));
        }
    }
    // Shows the new rows at once; a posted refresh that finds nothing further returns without a
    // signal.
    refresh();
}

void AdListModel::refresh() {
    const std::shared_ptr<State> st = state_ptr();
    // A host that has no space yet leaves the rows as they are.
    if (!st->space_list().contains(m_host))
        return;
    const auto snap = st->get_space(m_host);
    if (!snap)
        return;
    const std::vector<RecordPtr>& now = *snap;
    // Counts the leading records that both lists share, compared by pointer. With rows A, B and a
    // store of A, B, C, D it reaches 2, so rows 2 to 3 are inserted and views keep their position.
    size_t common = 0;
    while (common < m_rows.size() && common < now.size() && m_rows[common] == now[common])
        ++common;
    if (common == m_rows.size()) {
        if (now.size() > m_rows.size()) {
            beginInsertRows(QModelIndex(), int(m_rows.size()), int(now.size()) - 1);
            m_rows.insert(m_rows.end(), now.begin() + long(common), now.end());
            endInsertRows();
            emit countChanged();
        }
        return;
    }
    // Reached when the store no longer starts with the current rows, for example A, B, C against
    // A, C. An append cannot express that, so the views are told to reload everything.
    beginResetModel();
    m_rows = now;
    endResetModel();
    emit countChanged();
}

} // namespace morvane::monitor
