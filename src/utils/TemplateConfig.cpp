/*
 * Loads a template's config.yaml and checks its shape before changing anything: the three required
 * groups are validated first, then each is replaced within the same DotDict, which is returned.
 */
#include "utils/TemplateConfig.h"

#include "config/Config.h"
#include "utils/Utils.h"

namespace utils {

DotDict get_template_config(const QString& file_dir) {
    const QString path = config::resolve_file(file_dir + QStringLiteral("/config.yaml"));
    const QVariant parsed = config::read_yaml(path);
    if (parsed.userType() != QMetaType::QVariantMap)
        throw TemplateConfigError("Template configuration '" + path.toStdString() +
                                  "' is not a YAML mapping");
    DotDict cfg(parsed.toMap());
    // A group that is not a mapping has to stop here: toMap() below would turn it into an empty
    // map and hide the mistake.
    for (const char* group : {"header", "footer", "sheet_cfg"}) {
        const QVariant g = cfg.attr(QString::fromLatin1(group));
        if (g.userType() != QMetaType::QVariantMap)
            throw TemplateConfigError("Template configuration '" + path.toStdString() + "' has no mapping '" +
                                      group + "'");
    }
    cfg.setAttr(QStringLiteral("header"),
                convert_yaml_object_to_dot(cfg.attr(QStringLiteral("header")).toMap()));
    cfg.setAttr(QStringLiteral("footer"),
                convert_yaml_object_to_dot(cfg.attr(QStringLiteral("footer")).toMap()));
    cfg.setAttr(QStringLiteral("sheet_cfg"),
                DotDict(cfg.attr(QStringLiteral("sheet_cfg")).toMap()).toVariant());
    return cfg;
}

} // namespace utils
