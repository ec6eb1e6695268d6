# obj/target: records are handed to QML as C++-owned objects.
find_package(Qt5 5.15 REQUIRED COMPONENTS Qml)
target_link_libraries(morvane PUBLIC Qt5::Qml)
