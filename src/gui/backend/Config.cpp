#include "gui/backend/Config.h"

#include "config/Config.h"
#include "lib/text/PyJson.h"
#include "object/models/UserConfig.h"

#include <QJSValue>
#include <cmath>

namespace gui::backend {

namespace {

// The variant form, `depth` lists and mappings down. Past the readers' nesting bound the value
// is left as it came: the stores refuse such a document, and this walk never runs the stack out.
QVariant plain(const QVariant& v, int depth = 0) {
    if (v.userType() == qMetaTypeId<QJSValue>())
        return plain(v.value<QJSValue>().toVariant(), depth);
    if (depth > vx::text::kMaxJsonDepth)
        return v;
    if (v.userType() == QMetaType::QVariantMap) {
        QVariantMap out;
        const QVariantMap in = v.toMap();
        for (auto it = in.constBegin(); it != in.constEnd(); ++it)
            out.insert(it.key(), plain(it.value(), depth + 1));
        return out;
    }
    if (v.userType() == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant& e : v.toList())
            out << plain(e, depth + 1);
        return out;
    }
    // An empty field's text may come over as a null QString: it is an empty text, not "no value"
    // (which the store refuses and JSON would write as null).
    if (v.userType() == QMetaType::QString && v.isNull())
        return QStringLiteral("");
    // QML hands every number over as a double: a whole one is stored as a whole number (an ID
    // length of 8 is 8, not 8.0).
    if (v.userType() == QMetaType::Double) {
        const double d = v.toDouble();
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9007199254740992.0)
            return QVariant(qlonglong(d));
    }
    return v;
}

} // namespace

Config::Config(Backend& backend, SetContextProperty setter, int delayMs)
    : m_b(backend), set_context_prop_func(std::move(setter)), m_delayMs(delayMs) {
    _timer.setSingleShot(true);
    QObject::connect(&_timer, &QTimer::timeout, &m_b, [this] { _saveViewConfig_internal(); });
}

QVariant Config::variant_form(const QVariant& value) {
    return plain(value);
}

QString Config::saveConfig(const QVariant& new_cfg, bool set_env) {
    const QVariant value = variant_form(new_cfg);
    if (value.userType() != QMetaType::QVariantMap)
        return QStringLiteral("The settings must be a mapping of settings groups.");
    QString ret;
    try {
        ret = object::write_cfg(value.toMap());
    } catch (const std::exception& e) {
        ret = QString::fromUtf8(e.what());
    }
    if (set_env && ret.isEmpty() && set_context_prop_func)
        set_context_prop_func(QStringLiteral("cfg"), value);
    return ret;
}

QString Config::saveViewConfig(const QVariant& new_cfg, bool set_env) {
    const QVariant value = variant_form(new_cfg);
    const QString ret = config::write_view_cfg(value);
    if (set_env && ret.isEmpty() && set_context_prop_func)
        set_context_prop_func(QStringLiteral("viewCfg"), value);
    return ret;
}

void Config::saveConfigDelay(const QVariant& new_config, bool set_env) {
    _pending_cfg = new_config;
    _pending_set_env = set_env;
    _timer.start(m_delayMs);
}

void Config::_saveViewConfig_internal() {
    if (!_pending_cfg.isValid() || _pending_cfg.isNull())
        return;
    if (_pending_cfg.userType() == qMetaTypeId<QJSValue>() && _pending_cfg.value<QJSValue>().isNull())
        return;
    (void)saveViewConfig(_pending_cfg, _pending_set_env);
}

void Config::flush_pending() {
    if (!_timer.isActive())
        return;
    _timer.stop();
    _saveViewConfig_internal();
}

} // namespace gui::backend
