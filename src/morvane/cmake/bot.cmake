# bot: the browser picture is served to the monitor's QML engine (QQuickImageProvider).
find_package(Qt5 5.15 REQUIRED COMPONENTS Gui Quick)
target_link_libraries(morvane PUBLIC Qt5::Gui Qt5::Quick)
