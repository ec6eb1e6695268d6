// Numbering of new documents (TransManager::setOurRef). Two rules per kind, chosen in the settings
// group `issuing` → <kind>: the increment rule (`increment_id`, used when the document has a
// contact) continues the newest stored number, of the whole kind by prefix (`id` → `prefix`) or,
// with `customer_unique_id`, of the contact's company; the random rule draws `id` → `length`
// digits after the prefix, never a number any document of the kind already holds. When the
// increment rule fails its error box is shown and the random rule numbers the document.
//
// "Newest" is the latest document date, then the highest key. Nothing reserves a number: the
// document save checks it again inside its transaction (AVTrans), so of two editors saving one
// number only one succeeds.
#include "gui/backend/Backend.h"
#include "gui/backend/BackendLog.h"
#include "gui/backend/TransManager.h"
#include "gui/backend/TransTables.h"
#include "gui/models/SortProxyModel.h"
#include "lib/orm/Query.h"
#include "lib/orm/Values.h"
#include "logger/Logger.h"
#include "object/models/Customer.h"
#include "object/models/UserConfig.h"
#include "object/view/av_trans/AVTransView.h"
#include "object/view/model_list/ModelList.h"
#include "utils/TransIdGen.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

namespace gui::backend {

namespace {

// A setting missing from the settings document; the text names its path.
class MissingSetting : public std::out_of_range {
public:
    explicit MissingSetting(const QStringList& path)
        : std::out_of_range(
              ("Missing setting '" + path.join(QStringLiteral(" -> ")) + QLatin1Char('\'')).toStdString()) {}
};

QVariant setting(const QVariantMap& cfg, const QStringList& path) {
    QVariant at = cfg;
    for (int i = 0; i < path.size(); ++i) {
        const QVariantMap map = at.toMap();
        if (at.userType() != QMetaType::QVariantMap || !map.contains(path[i]))
            throw MissingSetting(path.mid(0, i + 1));
        at = map.value(path[i]);
    }
    return at;
}

// Python's truth value of a setting.
bool truthy(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return false;
    switch (v.userType()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QString:
        return !v.toString().isEmpty();
    case QMetaType::QVariantList:
        return !v.toList().isEmpty();
    case QMetaType::QVariantMap:
        return !v.toMap().isEmpty();
    default:
        return v.toDouble() != 0.0;
    }
}

// int() of a stored length: a whole number, a floating number cut to its whole part, or a text
// holding a whole number.
int whole_number(const QVariant& v, const QStringList& path) {
    bool ok = false;
    int n = 0;
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        n = v.toInt(&ok);
        break;
    case QMetaType::Double:
        ok = std::isfinite(v.toDouble());
        n = int(std::trunc(v.toDouble()));
        break;
    case QMetaType::QString:
        n = v.toString().trimmed().toInt(&ok);
        break;
    default:
        break;
    }
    if (!ok)
        throw std::invalid_argument(QStringLiteral("The setting '%1' is no whole number: '%2'")
                                        .arg(path.join(QStringLiteral(" -> ")), v.toString())
                                        .toStdString());
    return n;
}

std::optional<QString> text_value(const QVariant& v) {
    if (orm::is_null(v))
        return std::nullopt;
    return v.toString();
}

} // namespace

void TransManager::setOurRef(object::Viewtify& trans, const object::RecordKind& Trans) {
    if (!trans.record().meta().find(QStringLiteral("_our_ref")))
        return;
    auto* doc = dynamic_cast<object::AVTransView*>(&trans);
    const QString trans_label = trans.table_name();
    const auto cfg = object::get_cfg();
    const QStringList kind{QStringLiteral("issuing"), trans_label};
    const QString id_prefix =
        setting(*cfg, kind + QStringList{QStringLiteral("id"), QStringLiteral("prefix")}).toString();
    const QStringList lengthPath = kind + QStringList{QStringLiteral("id"), QStringLiteral("length")};
    const int id_suffix_length = whole_number(setting(*cfg, lengthPath), lengthPath);
    const bool increment = truthy(setting(*cfg, kind + QStringList{QStringLiteral("increment_id")}));
    object::Contact* contact = doc ? doc->contact() : nullptr;

    if (increment && contact) {
        try {
            const bool perCustomer =
                truthy(setting(*cfg, kind + QStringList{QStringLiteral("customer_unique_id")}));
            orm::QuerySet stored(*Trans.meta);
            std::unique_ptr<orm::Record> latest;
            if (perCustomer) {
                const QVariant company = contact->record().value(QStringLiteral("_company"));
                latest = stored.filter(QStringLiteral("_contact___company"), company)
                             .order_by({QStringLiteral("-_date"), QStringLiteral("-pk")})
                             .first();
                if (!latest) {
                    object::Company* c = contact->company();
                    if (!c)
                        throw std::runtime_error("The document's contact has no company");
                    m_b.show_notification(QStringLiteral("This is the first ") + trans_label +
                                          QStringLiteral(" for company: ") + c->company() +
                                          QStringLiteral(" you have to manually set the id"));
                    return;
                }
            } else {
                latest = stored.filter(QStringLiteral("_our_ref__startswith"), id_prefix)
                             .order_by({QStringLiteral("-_date"), QStringLiteral("-pk")})
                             .first();
                if (!latest)
                    throw std::runtime_error(QStringLiteral("No stored %1 has a number beginning with '%2'")
                                                 .arg(trans_label, id_prefix)
                                                 .toStdString());
            }
            trans.record().set_value(
                QStringLiteral("_our_ref"),
                utils::increment_trans_id(text_value(latest->value(QStringLiteral("_our_ref")))));
            return;
        } catch (const std::exception& e) {
            LOG_EXCEPTION(avtrans_log(), QString::fromUtf8(e.what()));
            m_b.show_exception(QStringLiteral("Incrementing current id with prefix ") + id_prefix +
                               QStringLiteral(" is not possible due to below error."));
        }
    }

    // The random rule: no number of the kind's whole table, nor of the records its table holds.
    std::vector<std::optional<QString>> taken;
    for (const QVariantList& row : orm::QuerySet(*Trans.meta).values_list({QStringLiteral("_our_ref")}))
        taken.push_back(text_value(row.value(0)));
    if (SortProxyModel* proxy = m_tables->record_table_proxy(trans_label))
        if (object::ModelList* loaded = proxy->_data())
            for (const object::RecordRef& r : *loaded)
                taken.push_back(text_value(r->record().value(QStringLiteral("_our_ref"))));
    trans.record().set_value(QStringLiteral("_our_ref"),
                             utils::generate_unique_trans_id(id_prefix, id_suffix_length, taken));
}

} // namespace gui::backend
