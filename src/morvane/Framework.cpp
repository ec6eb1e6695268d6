/*
 * Passes the framework's start-up through three loaders in turn; an exception from one keeps the
 * later ones from running.
 */
#include "morvane/Framework.h"

#include "morvane/config/BotConfig.h"
#include "morvane/constants/Constants.h"
#include "morvane/logger/BotLogger.h"

namespace morvane {

void load_framework(const QStringList& argv, FrameworkMode mode) {
    constants::init_constants();
    config::load_config(constants::CFG_FILE);
    logger::load_bot_logging(argv, mode == FrameworkMode::Bot, constants::BOT_LOG_FILE);
}

} // namespace morvane
