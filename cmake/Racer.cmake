# Shared build settings and the helpers every folder uses.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(Boost 1.81 REQUIRED COMPONENTS json)

# The game server's key, shared by the client (the key it is built with) and the bundled server
# (its default), so a stock client and a stock server agree. It is no secret: a server that
# listens beyond loopback must be given its own.
set(RACER_SERVER_KEY "Tm4pRw7kZc2bVn9e" CACHE STRING "Server key of the game server")

add_library(racer_options INTERFACE)
target_compile_options(racer_options INTERFACE -Wall -Wextra $<$<BOOL:${RACER_WERROR}>:-Werror>)
target_include_directories(racer_options INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_definitions(racer_options INTERFACE
  RACER_VERSION="${PROJECT_VERSION}"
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
  # The include check (racer_write_include_graph) maps the includes of this folder to the library.
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(TARGET ${ARG_NAME} PROPERTY RACER_FOLDER ${folder})
endfunction()

# Every target made so far in DIR and its subfolders.
function(racer_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    racer_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Sources that include Beast or Asio's TLS take minutes and gigabytes each to compile under the
# sanitizers. Their targets share a small job pool sized by the machine's memory, so a parallel
# build cannot run it out of memory, and under the sanitizers they keep line tables only (-g1),
# which still gives the sanitizers' stack traces their files and lines.
function(racer_tame_heavy_compiles)
  cmake_host_system_information(RESULT memory QUERY TOTAL_PHYSICAL_MEMORY)
  math(EXPR slots "${memory} / 6144")
  # Several checkouts building at once on one machine share its memory: RACER_HEAVY_JOBS caps
  # each one's pool.
  if(DEFINED ENV{RACER_HEAVY_JOBS} AND "$ENV{RACER_HEAVY_JOBS}" MATCHES "^[0-9]+$"
     AND "$ENV{RACER_HEAVY_JOBS}" LESS slots)
    set(slots $ENV{RACER_HEAVY_JOBS})
  endif()
  if(slots LESS 1)
    set(slots 1)
  endif()
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS racer_heavy=${slots})
  racer_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|SHARED_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(heavy "")
    foreach(source IN LISTS sources)
      if(NOT IS_ABSOLUTE "${source}")
        set(source ${source_dir}/${source})
      endif()
      if(source MATCHES "\\.cpp$" AND EXISTS ${source})
        file(STRINGS ${source} hits REGEX "#include <boost/(beast|asio/ssl)" LIMIT_COUNT 1)
        if(hits)
          list(APPEND heavy ${source})
        endif()
        # Only the files that name the source tree's assets get its path, so every other
        # compile is the same in any checkout and ccache shares it between work trees.
        file(STRINGS ${source} hits REGEX "RACER_SOURCE_ASSETS_DIR" LIMIT_COUNT 1)
        if(hits)
          set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY
            COMPILE_DEFINITIONS RACER_SOURCE_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
        endif()
      endif()
    endforeach()
    if(heavy)
      set_property(TARGET ${target} PROPERTY JOB_POOL_COMPILE racer_heavy)
      if(RACER_SANITIZE)
        set_source_files_properties(${heavy} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -g1)
      endif()
    endif()
  endforeach()
endfunction()

# The build graph for the include check (tests/includes): for every library and program of the
# source folders, the folders it owns and the graph targets it links publicly and privately, one
# "<target> folder|public|private <value>" a line in include-graph.txt of the build folder.
# A racer_library owns its folder; a program owns the folders of its sources.
function(racer_write_include_graph)
  set(targets "")
  foreach(folder IN LISTS ARGN)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt)
      racer_collect_targets(${CMAKE_SOURCE_DIR}/${folder} found)
      foreach(target IN LISTS found)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|SHARED_LIBRARY|OBJECT_LIBRARY)$")
          list(APPEND targets ${target})
        endif()
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES targets)
  set(graph "")
  foreach(target IN LISTS targets)
    get_target_property(folders ${target} RACER_FOLDER)
    if(NOT folders)
      set(folders "")
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      foreach(source IN LISTS sources)
        if(NOT IS_ABSOLUTE "${source}")
          set(source ${source_dir}/${source})
        endif()
        cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${source} NORMALIZE inside)
        cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${source} NORMALIZE generated)
        if(inside AND NOT generated)
          get_filename_component(dir ${source} DIRECTORY)
          file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR} ${dir})
          list(APPEND folders ${dir})
        endif()
      endforeach()
      list(REMOVE_DUPLICATES folders)
    endif()
    foreach(folder IN LISTS folders)
      string(APPEND graph "${target} folder ${folder}\n")
    endforeach()
    # LINK_LIBRARIES holds every dependency; INTERFACE_LINK_LIBRARIES the public ones, with the
    # private ones wrapped in $<LINK_ONLY:...>.
    get_target_property(all ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(dep IN LISTS all)
      if(NOT dep IN_LIST targets)
        continue()
      endif()
      if(dep IN_LIST interface)
        string(APPEND graph "${target} public ${dep}\n")
      else()
        string(APPEND graph "${target} private ${dep}\n")
      endif()
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/include-graph.txt CONTENT "${graph}" @ONLY)
endfunction()
