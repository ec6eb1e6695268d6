# Gives every C++ target of the build one of two precompiled header sets (included from the top
# CMakeLists.txt after all targets are defined). GCC takes a precompiled header only when the
# macros it looks at are defined alike: the sets hold headers that no target-specific definition
# changes, and the test set is built with GoogleTest's own definitions, which every test gets.
set(VX_PCH_CORE_HEADERS
  <algorithm> <atomic> <chrono> <functional> <map> <memory> <mutex> <optional> <stdexcept>
  <string> <utility> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QHash> <QList> <QMap> <QObject> <QPointer>
  <QRegularExpression> <QSet> <QString> <QStringList> <QThread> <QUrl> <QVariant>
  <nlohmann/json.hpp>)
set(VX_PCH_TEST_HEADERS <gtest/gtest.h>)
# The desktop's and the monitor's users also take the Qt Quick headers.
set(VX_PCH_QUICK_HEADERS <QAbstractListModel> <QGuiApplication> <QImage> <QQmlContext> <QQmlEngine>
  <QQuickItem> <QQuickWindow>)

find_package(Qt5 5.15 REQUIRED COMPONENTS Gui Qml Quick)

set(VX_PCH_DIR ${CMAKE_BINARY_DIR}/pch)
# Written only when its text changes: a new pch.cpp would rebuild every set and relink everything.
vx_write_if_changed(${VX_PCH_DIR}/pch.cpp "// The precompiled headers are built with this file.\n")

# The desktop's libraries define QT_MESSAGELOGCONTEXT for themselves and their users, and Qt's
# logging header reads it: a set is built with and without it.
set(VX_PCH_CONTEXT_LIBS gui morvanemonitor)

# vx_pch_set(NAME TEST CONTEXT [OPTIONS...]): one producer target of a set; TEST adds GoogleTest,
# CONTEXT the desktop's definition and the Qt Quick headers; OPTIONS are compile options its users
# share (GCC takes a precompiled header only at the optimisation level it was built with).
function(vx_pch_set name test context)
  add_library(${name} STATIC ${VX_PCH_DIR}/pch.cpp)
  target_compile_options(${name} PRIVATE ${ARGN})
  set(headers ${VX_PCH_CORE_HEADERS})
  target_link_libraries(${name} PUBLIC Qt5::Core nlohmann_json::nlohmann_json)
  if(test)
    list(APPEND headers ${VX_PCH_TEST_HEADERS})
    target_link_libraries(${name} PUBLIC GTest::gtest)
  endif()
  if(context)
    list(APPEND headers ${VX_PCH_QUICK_HEADERS})
    target_link_libraries(${name} PUBLIC Qt5::Gui Qt5::Qml Qt5::Quick)
    target_compile_definitions(${name} PUBLIC QT_MESSAGELOGCONTEXT)
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

set(VX_PCH_TARGETS vx_pch_core vx_pch_core_context)
vx_pch_set(vx_pch_core FALSE FALSE)
vx_pch_set(vx_pch_core_context FALSE TRUE)
if(VX_BUILD_TESTS)
  list(APPEND VX_PCH_TARGETS vx_pch_test vx_pch_test_context)
  vx_pch_set(vx_pch_test TRUE FALSE)
  vx_pch_set(vx_pch_test_context TRUE TRUE)
  # The test binaries of the plain build, compiled at their own level (VX_TEST_OPTIMISE), take
  # sets built at it; the support libraries keep the build's level and the sets above.
  if(VX_TEST_OPTIMISE)
    list(APPEND VX_PCH_TARGETS vx_pch_test_binary vx_pch_test_binary_context)
    vx_pch_set(vx_pch_test_binary TRUE FALSE ${VX_TEST_OPTIMISE})
    vx_pch_set(vx_pch_test_binary_context TRUE TRUE ${VX_TEST_OPTIMISE})
  endif()
endif()

# Every target defined in DIR and below it.
function(vx_pch_collect dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    vx_pch_collect(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Whether a library's usage requirements (its interface, through the libraries it passes on)
# include one of VX_PCH_CONTEXT_LIBS. Results are kept in global properties.
function(vx_pch_passes_context lib out)
  get_property(known GLOBAL PROPERTY VX_PCH_CONTEXT_${lib} SET)
  if(known)
    get_property(result GLOBAL PROPERTY VX_PCH_CONTEXT_${lib})
    set(${out} ${result} PARENT_SCOPE)
    return()
  endif()
  set(result FALSE)
  if(lib IN_LIST VX_PCH_CONTEXT_LIBS)
    set(result TRUE)
  elseif(TARGET ${lib})
    get_target_property(imported ${lib} IMPORTED)
    if(NOT imported)
      get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
      vx_pch_any_passes_context("${deps}" result)
    endif()
  endif()
  set_property(GLOBAL PROPERTY VX_PCH_CONTEXT_${lib} ${result})
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Whether any of the libraries DEPS passes on one of VX_PCH_CONTEXT_LIBS (entries a static
# library links only privately, $<LINK_ONLY:...>, pass nothing on).
function(vx_pch_any_passes_context deps out)
  set(result FALSE)
  foreach(dep ${deps})
    if(dep AND NOT dep MATCHES "^\\$<LINK_ONLY:")
      vx_pch_passes_context(${dep} r)
      if(r)
        set(result TRUE)
        break()
      endif()
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

vx_pch_collect(${CMAKE_SOURCE_DIR} vx_all_targets)
foreach(t ${vx_all_targets})
  get_target_property(type ${t} TYPE)
  if(t IN_LIST VX_PCH_TARGETS OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
    continue()
  endif()
  # Targets built with options of their own (the libFuzzer drivers) keep to their own headers.
  get_target_property(options ${t} COMPILE_OPTIONS)
  if(options MATCHES "-fsanitize=fuzzer")
    continue()
  endif()
  set(context FALSE)
  if(t IN_LIST VX_PCH_CONTEXT_LIBS)
    set(context TRUE)
  else()
    get_target_property(deps ${t} LINK_LIBRARIES)
    vx_pch_any_passes_context("${deps}" context)
  endif()
  get_target_property(dir ${t} SOURCE_DIR)
  get_target_property(test_binary ${t} VX_TEST_BINARY)
  if(VX_BUILD_TESTS AND test_binary)
    set(from vx_pch_test_binary)
  elseif(VX_BUILD_TESTS AND dir MATCHES "^${CMAKE_SOURCE_DIR}/tests(/|$)")
    set(from vx_pch_test)
  else()
    set(from vx_pch_core)
  endif()
  if(context)
    string(APPEND from _context)
  endif()
  # The set's headers must be found and its definitions match: the target takes the producer's.
  target_link_libraries(${t} PRIVATE ${from})
  target_precompile_headers(${t} REUSE_FROM ${from})
  # The moc output of a target includes little: reading the precompiled set would cost it more.
  get_target_property(automoc ${t} AUTOMOC)
  if(automoc)
    get_target_property(bin ${t} BINARY_DIR)
    set_source_files_properties(${bin}/${t}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${t}
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endforeach()
