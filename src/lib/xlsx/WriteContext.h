#pragma once
// What a sheet hands to the workbook while it is being saved: the extra parts it writes
// (relationships, drawings, media), their content types, and a source of unused part names.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <vector>

namespace vx::xlsx::detail {

struct SheetWriteContext {
    std::function<QString(const QString& stem, const QString& ext)> newPartName; // "xl/media/image", "png"
    std::vector<std::pair<QString, QByteArray>> parts;
    QHash<QString, QString> overrides; // part name -> content type
    QHash<QString, QString> defaults;  // extension -> content type
    std::vector<QString> dropped;      // parts of the sheet as read that are replaced or gone
};

} // namespace vx::xlsx::detail
