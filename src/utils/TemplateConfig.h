#pragma once
// The configuration of a document template: `config.yaml` in the template's folder (counted from
// the install folder), handed out as a DotDict of its top level in which `header` and `footer`
// are flattened to dotted keys ("bill_to.company.name") and `sheet_cfg` is a DotDict one level
// deep. Other top-level entries stay as the file has them.
#include "utils/DotDict.h"

#include <QString>

#include <stdexcept>

namespace utils {

class TemplateConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws std::runtime_error when config.yaml is missing, TemplateConfigError when it is not a
// YAML mapping or lacks `header`, `footer` or `sheet_cfg` (or one of them is not a mapping).
DotDict get_template_config(const QString& file_dir);

} // namespace utils
