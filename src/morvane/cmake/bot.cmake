# bot: the browser picture is kept as a QImage (the monitor's QML engine serves it).
find_package(Qt5 5.15 REQUIRED COMPONENTS Gui)
target_link_libraries(morvane PUBLIC Qt5::Gui)
