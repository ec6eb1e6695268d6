#pragma once
// What the record-layer benchmarks share: the connection taken from VX_BENCH_PG (a libpq
// connection string to a database loaded with db/schema.sql), the application's record classes
// declared as the program declares them, and a clock.
#include "lib/orm/Connection.h"
#include "object/models/Models.h"
#include "object/models/UserConfig.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace benchorm {

inline std::string conninfo() {
    const char* c = std::getenv("VX_BENCH_PG");
    if (!c || !*c) {
        std::fprintf(stderr,
                     "set VX_BENCH_PG to the connection string of a database loaded with db/schema.sql "
                     "(bench/orm/run_bench.sh starts one)\n");
        std::exit(2);
    }
    return c;
}

// Connects the layer and declares the application's record classes with the shipped settings.
inline void load_application_models() {
    orm::configure(QStringLiteral("default"), conninfo());
    object::set_default_cfg_path(QStringLiteral(VX_SOURCE_DIR "/install/initial_config.yaml"));
    object::init_models();
}

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace benchorm
