#pragma once
// What the manager's source files share: a record table with its list and proxy, the manager's
// logger ("gui") and the text forms its messages and rows use.
#include "gui/backend/DBObjectManager.h"
#include "gui/models/BasicTable.h"
#include "gui/models/SortProxyModel.h"
#include "object/view/Viewtify.h"
#include "object/view/model_list/ModelList.h"

#include <QString>
#include <QVariant>
#include <memory>

namespace vx::log {
class Logger;
}

namespace gui::backend {

// A table model, the record list bound to it and the proxy QML binds to, destroyed proxy first.
struct DBObjectManager::RecordTable {
    std::unique_ptr<BasicTable> table;
    std::unique_ptr<object::ModelList> list;
    std::unique_ptr<SortProxyModel> proxy;
};

vx::log::Logger& manager_log();

// A value in the text form the rows and messages use: "None" for no value, "True"/"False" for a
// flag, Python's float text for a real number, the text of anything else.
QString py_text(const QVariant& value);
// A text property's value as py_text reads it: a null text is no value.
inline QString py_text(const QString& text) {
    return text.isNull() ? QStringLiteral("None") : text;
}

// The text of an exception being handled ("unknown error" for a non-standard one).
QString current_error_text();

// The settings value at a path of mapping keys; std::out_of_range naming the path when a step is
// missing or is no mapping.
QVariant settings_at(const QStringList& path);

} // namespace gui::backend
