// Installs the bot engine's console handler and writes one warning and one info line.
#include "morvane/logger/BotLogger.h"

int main() {
    morvane::logger::install_console_handler();
    vx::log::Logger& lg = morvane::logger::log(QStringLiteral("zerar.scraper"));
    LOG_WARNING(lg, QStringLiteral("probe warning"));
    LOG_INFO(lg, QStringLiteral("probe info"));
    return 0;
}
