# Bot framework support: JSON forms, the HTML document, the record store's SQLite file.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(morvane PUBLIC vxtext vxhtml nlohmann_json::nlohmann_json PRIVATE PkgConfig::SQLITE3)
