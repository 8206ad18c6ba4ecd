# Shared build settings and the helpers every folder uses.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(Boost 1.81 REQUIRED COMPONENTS json)

add_library(racer_options INTERFACE)
target_compile_options(racer_options INTERFACE -Wall -Wextra $<$<BOOL:${RACER_WERROR}>:-Werror>)
target_include_directories(racer_options INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_definitions(racer_options INTERFACE
  RACER_VERSION="${PROJECT_VERSION}"
  RACER_SOURCE_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets"
  BOOST_ASIO_NO_DEPRECATED)
if(RACER_SANITIZE)
  target_compile_options(racer_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(racer_options INTERFACE -fsanitize=address,undefined)
endif()

# racer_library(NAME folder/name DEPS ...): a static library of every source in the folder.
function(racer_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A header-only folder still gets its library, so tests and dependants link the same way.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_empty.cpp)
    file(WRITE ${stub} "")
    set(sources ${stub})
  endif()
  add_library(${ARG_NAME} STATIC ${sources})
  target_link_libraries(${ARG_NAME} PUBLIC racer_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Libraries register components and handlers from static initialisers, so programs take
# every object of them.
function(racer_link_whole target)
  foreach(lib IN LISTS ARGN)
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    # The library may also arrive plainly as another library's dependency; whole wins.
    set_property(TARGET ${target} PROPERTY LINK_LIBRARY_OVERRIDE_${lib} WHOLE_ARCHIVE)
  endforeach()
endfunction()
