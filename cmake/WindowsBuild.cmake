# What the Windows cross build needs besides the compiler: the header-only
# dependencies, GoogleTest built from source, and runtimes linked statically.
enable_language(RC)

# Windows 10 API level; no min/max macros; windows.h without winsock 1, so
# that Asio's winsock2 can follow it.
add_compile_definitions(_WIN32_WINNT=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)
# Asio and Dear ImGui objects outgrow the default section count.
add_compile_options(-Wa,-mbig-obj)
# libgcc, libstdc++ and winpthread go inside each binary, so nothing from
# mingw has to sit beside the DLL.
add_link_options(-static)

# The header-only libraries, each linked into a folder of its own: the
# Linux include folder as a whole would bring glibc's headers along.
set(ZEVRA_CROSS_INCLUDE ${PROJECT_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${ZEVRA_CROSS_INCLUDE})
foreach(entry websocketpp asio asio.hpp nlohmann fmt stb)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "/usr/include/${entry} is missing; run tools/setup.sh")
  endif()
  if(NOT EXISTS ${ZEVRA_CROSS_INCLUDE}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${ZEVRA_CROSS_INCLUDE}/${entry} SYMBOLIC)
  endif()
endforeach()

add_library(zevra_cross_headers INTERFACE)
target_include_directories(zevra_cross_headers SYSTEM INTERFACE ${ZEVRA_CROSS_INCLUDE})

# {fmt} in its header-only form: there is no Windows build of the library.
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY
  INTERFACE_LINK_LIBRARIES zevra_cross_headers)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_LINK_LIBRARIES zevra_cross_headers)

# GoogleTest from Debian's sources, built with the cross compiler.
if(ZEVRA_BUILD_TESTS)
  set(ZEVRA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${ZEVRA_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest
                   EXCLUDE_FROM_ALL SYSTEM)
  # It names its targets GTest::gtest, GTest::gtest_main, GTest::gmock itself.
endif()
