#include "main_engine.h"

#include <cstdio>

int main_engine(int&, char**) {
    std::fprintf(stderr, "The bot engine is not part of this build yet.\n");
    return 1;
}
