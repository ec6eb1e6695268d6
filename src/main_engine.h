#pragma once
// Bot-engine start-up and its developer relaunch.
#include <QStringList>

// Runs the engine for the command line; answers the exit status.
int main_engine(int& argc, char** argv);
