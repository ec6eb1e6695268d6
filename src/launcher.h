#pragma once
// The entry point's logic: the mode choice and the desktop start-up sequence.
#include <QStringList>

namespace launcher {

enum class Mode { Desktop, Bot, BotTmux };

// "bot" as a whole, exact element anywhere (element 0 included) chooses the bot engine; with
// "tmux" beside it, the developer relaunch.
Mode choose_mode(const QStringList& argv);

// Runs the desktop front end; answers the process's exit status.
int run_desktop(int& argc, char** argv);

// Runs the whole program for argv; an ExitRequest passes through to the caller.
int run(int& argc, char** argv);

} // namespace launcher
