#pragma once
// Saving the settings document (database) and the view settings (view-configuration file) from
// QML, each published again under its context property after a successful save. View settings
// that change in bursts (a column dragged wider) go through a delayed save: only the last value
// is written, 1000 ms (`delayMs`) after the last change.
#include "gui/backend/Backend.h"

#include <QTimer>
#include <QVariant>

namespace gui::backend {

class Config {
public:
    Config(Backend& backend, SetContextProperty set_context_prop_func, int delayMs = 1000);

    QString saveConfig(const QVariant& new_cfg, bool set_env);
    QString saveViewConfig(const QVariant& new_cfg, bool set_env);
    void saveConfigDelay(const QVariant& new_config, bool set_env);
    void _saveViewConfig_internal();
    // Writes a delayed save that is still waiting (the process is about to end).
    void flush_pending();

    // The plain nested mapping of a value QML passed (script values converted).
    static QVariant variant_form(const QVariant& value);

    QTimer& timer() { return _timer; }
    const QVariant& pending_cfg() const { return _pending_cfg; }

private:
    Backend& m_b;
    SetContextProperty set_context_prop_func;
    QTimer _timer;
    QVariant _pending_cfg;
    bool _pending_set_env = false;
    int m_delayMs;
};

} // namespace gui::backend
