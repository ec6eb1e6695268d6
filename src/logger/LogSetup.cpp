/*
 * Configures console logging from a fixed table and offers a property dump for debugging.
 * setup_logger gives each listed logger its level, then replaces the root's handlers with one
 * stream handler. The listed loggers get no handler here, so their records reach the console by
 * climbing to the root. log_object is separate: it prints straight to standard output, past the
 * loggers.
 */
#include "logger/LogSetup.h"

#include "constants.h"

#include <QMetaProperty>
#include <QVariant>
#include <algorithm>
#include <cstdio>

namespace vx::log {

const std::vector<std::pair<QString, Level>>& LOG_LEVELS() {
    static const std::vector<std::pair<QString, Level>> table = {
        {QStringLiteral("proton"), Level::DEBUG},   {QStringLiteral("django"), Level::DEBUG},
        {QStringLiteral("gui"), Level::DEBUG},      {QStringLiteral("morvane"), Level::DEBUG},
        {QStringLiteral("main"), big_log},          {QStringLiteral("excel"), Level::WARNING},
        {QStringLiteral("parser"), big_log},        {QStringLiteral("pdfminer"), Level::WARNING},
        {QStringLiteral("PIL"), big_log},           {QStringLiteral("urllib3"), Level::WARNING},
        {QStringLiteral("pyupdater"), big_log},     {QStringLiteral("issue"), Level::INFO},
        {QStringLiteral("customer"), big_log},      {QStringLiteral("avitem"), big_log},
        {QStringLiteral("dsdev_utils"), big_log},   {QStringLiteral("camelot"), big_log},
        {QStringLiteral("sql"), big_log},           {QStringLiteral("dbmodel"), big_log},
        {QStringLiteral("avtrans"), big_log},       {QStringLiteral("validate"), big_log},
        {QStringLiteral("qasync"), Level::WARNING}, {QStringLiteral("asyncio"), big_log},
        {QStringLiteral("matplotlib"), big_log},
    };
    return table;
}

// Only an exact name matches: "sql.query" gives NOTSET here, although a logger of that name would
// inherit its level from "sql".
Level table_level(const QString& name) {
    for (const auto& [n, l] : LOG_LEVELS())
        if (n == name)
            return l;
    return Level::NOTSET;
}

void setup_logger() {
    setup_logger(constants::RELEASE_BUILD);
}

void setup_logger(bool releaseBuild) {
    for (const auto& [name, level] : LOG_LEVELS())
        get_logger(name).setLevel(level);
    Logger& root = root_logger();
    // Without this, a second call would add another handler beside the first, and each line would
    // appear twice.
    root.clearHandlers();
    auto handler = releaseBuild ? std::make_shared<StreamHandler>(Stream::Out, false)
                                : std::make_shared<StreamHandler>(Stream::Err, true);
    handler->setFormatter(std::make_shared<Formatter>(QString::fromLatin1(LOG_FORMAT)));
    root.addHandler(handler);
    // The root starts at WARNING. Loggers with no level of their own or from a nearer parent
    // inherit this one, so DEBUG lets their records through as well.
    root.setLevel(Level::DEBUG);
}

void log_object(const QObject* obj) {
    if (!obj)
        return;
    const QMetaObject* mo = obj->metaObject();
    // Declared properties (by index) and properties set at run time (index -1, by name).
    std::vector<std::pair<QString, int>> attrs;
    for (int i = 0; i < mo->propertyCount(); ++i)
        attrs.emplace_back(QString::fromLatin1(mo->property(i).name()), i);
    for (const QByteArray& dyn : obj->dynamicPropertyNames())
        attrs.emplace_back(QString::fromUtf8(dyn), -1);
    // Pairs compare by name first, in code unit order, so capitals sort before small letters.
    std::sort(attrs.begin(), attrs.end());
    for (const auto& [name, i] : attrs) {
        if (name.startsWith(QLatin1Char('_')))
            continue;
        QString line;
        try {
            QVariant v;
            if (i >= 0) {
                const QMetaProperty p = mo->property(i);
                v = p.read(obj);
                // Thrown so that the catch below prints an error line for this property and the
                // loop goes on to the next.
                if (!v.isValid() && p.isReadable())
                    throw std::runtime_error("property could not be read");
            } else {
                v = obj->property(name.toUtf8().constData());
            }
            // A value that QVariant cannot convert to text leaves nothing after the colon.
            line = name + QStringLiteral(": ") + v.toString();
        } catch (const std::exception& e) {
            line = name + QStringLiteral(": [Error accessing attribute] ") + QString::fromUtf8(e.what());
        }
        std::printf("%s\n", line.toUtf8().constData());
    }
    std::fflush(stdout);
}

} // namespace vx::log
