#pragma once
// A bot engine's working folder for tests that run the engine as a process: bot_config.json with
// these bot labels enabled and the control API on a free port of 127.0.0.1 (or the API section
// given as JSON text), and an empty bot_log.json.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vxtest {

// Writes text to path, making its folder; throws when the file cannot be written.
void write_file(const QString& path, const QByteArray& text);

// Answers the API's port (a free one; with `api` given, whatever it names, or 0).
int write_engine_config(const QString& dir, const QStringList& labels, const QByteArray& api = {});

} // namespace vxtest
