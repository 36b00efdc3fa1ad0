# Two precompiled headers serve the whole tree, each compiled once per build:
# corvane_pch holds the standard, Qt Core, QCoro and JSON headers that nearly
# every file includes; corvane_test_pch adds GoogleTest and GoogleMock. After
# all folders are added, corvane_reuse_precompiled_headers() lets every target
# that links Qt Core reuse one of them (the test one when it links GoogleTest).
# Reuse needs the same compile flags, which holds because warnings, sanitizers
# and position-independent code are set for the whole project. Qt Gui, Widgets,
# Network and Test headers stay out, so a target still has to link what it uses.
# A target opts out with set_target_properties(NAME PROPERTIES CORVANE_PCH OFF).

set(CORVANE_PCH_HEADERS
  <algorithm> <array> <chrono> <cmath> <coroutine> <cstdint> <exception> <functional> <limits> <map>
  <memory> <mutex> <optional> <set> <stdexcept> <string> <string_view> <unordered_map> <utility>
  <variant> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDebug> <QHash> <QList> <QObject> <QPointer> <QString>
  <QStringList> <QTimer> <QTimeZone> <QUrl> <QVariant>
  <QCoroTask>
  <nlohmann/json.hpp>)
set(CORVANE_TEST_PCH_HEADERS ${CORVANE_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

if(CORVANE_PCH)
  # Libraries found through pkg-config (libsecret) compile with -pthread, which
  # defines _REENTRANT; every file compiles with it so that one header fits all.
  if(NOT WIN32)
    add_compile_options(-pthread)
  endif()
  set(pchs corvane_pch)
  if(CORVANE_BUILD_TESTS)
    find_package(GTest REQUIRED)
    list(APPEND pchs corvane_test_pch)
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/pch_anchor.cpp
       CONTENT "// The precompiled headers' own translation unit.\n")
  foreach(pch IN LISTS pchs)
    add_library(${pch} STATIC ${CMAKE_BINARY_DIR}/generated/pch_anchor.cpp)
    set_target_properties(${pch} PROPERTIES AUTOMOC OFF CORVANE_PCH OFF)
    target_link_libraries(${pch} PUBLIC Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json)
  endforeach()
  target_precompile_headers(corvane_pch PRIVATE ${CORVANE_PCH_HEADERS})
  if(CORVANE_BUILD_TESTS)
    target_link_libraries(corvane_test_pch PUBLIC GTest::gtest GTest::gmock)
    target_precompile_headers(corvane_test_pch PRIVATE ${CORVANE_TEST_PCH_HEADERS})
  endif()
endif()

# Sets VAR to TRUE when TARGET links WANTED, directly or through the libraries it links.
function(corvane_links_to target wanted var)
  set(seen "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
      continue()
    endif()
    if(current STREQUAL wanted)
      set(${var} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(type ${current} TYPE)
    get_target_property(imported ${current} IMPORTED)
    set(links "")
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${current} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${current} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface_links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link AND NOT link MATCHES "\\$<")
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${var} FALSE PARENT_SCOPE)
endfunction()

function(corvane_reuse_precompiled_headers)
  if(NOT CORVANE_PCH)
    return()
  endif()
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${children})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(wanted ${target} CORVANE_PCH)
      get_target_property(own ${target} PRECOMPILE_HEADERS)
      if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
         OR (NOT wanted STREQUAL "wanted-NOTFOUND" AND NOT wanted) OR own)
        continue()
      endif()
      corvane_links_to(${target} Qt6::Core uses_qt)
      if(NOT uses_qt)
        continue()
      endif()
      corvane_links_to(${target} GTest::gtest uses_gtest)
      # Platform files include C headers (GLib, xcb, Win32) that must come
      # before Qt's: "signals" and friends are macros once Qt is in.
      get_target_property(sources ${target} SOURCES)
      list(FILTER sources INCLUDE REGEX "_(linux|x11|win32)\\.cpp$")
      if(sources)
        set_source_files_properties(${sources} DIRECTORY ${dir} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
      if(uses_gtest)
        target_precompile_headers(${target} REUSE_FROM corvane_test_pch)
      else()
        target_precompile_headers(${target} REUSE_FROM corvane_pch)
      endif()
    endforeach()
  endwhile()
endfunction()
