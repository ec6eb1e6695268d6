#pragma once
// A document template's `config.yaml`, read with its sections in the order the file writes them.
//
// Issuing walks the sections in file order: the order of the collected cells (a later value for
// the same cell wins) and the page numbers handed out by `page` depend on it. The settings
// mappings (QVariantMap) sort their keys, so the order is taken from the file itself: the values
// come from the configuration store's bounded YAML loader, the order of every mapping's keys from
// the parser's events.
// Keys the file does not name in place (entries brought in by a merge key) follow in key order.
#include "utils/DotDict.h"
#include "utils/Utils.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <stdexcept>

namespace adapter {

class TemplateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TemplateFile {
    QString path;             // the config.yaml read
    QVariantMap config;       // the whole file as the loader gives it
    utils::DotDict sheet_cfg; // the layout mapping (empty when the file has none)

    bool has(const QString& section) const { return config.contains(section); }
    // The entries of a mapping at a key path ("items.headers"), in file order; nested mappings
    // are flattened to dotted keys when `flatten` is set (entries holding a mapping are only
    // walked into). Throws TemplateError naming the path when it is not a mapping; an absent
    // section gives no entries unless `required`.
    utils::DotPairs section(const QString& key_path, bool flatten = false, bool required = true) const;

    // Key order per mapping, by key path joined with "\x1f" ("" is the top level).
    QHash<QString, QStringList> order;
};

// Reads folder/config.yaml. Throws TemplateError naming the file when it is missing, too large,
// not valid YAML or not a mapping.
TemplateFile read_template_file(const QString& folder);

} // namespace adapter
