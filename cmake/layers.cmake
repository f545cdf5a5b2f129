# One static library per layer or feature, from the sources of its folders (not recursive).
#   kavo_layer(<target> "<folder>[;<folder>...]" [NO_PCH] [EXCLUDE <regex>] [PUBLIC libs...] [PRIVATE libs...])
#   NO_PCH: without the libraries' precompiled header (for a library whose compile flags differ)
#   kavo_feature(<name> [DEPS <feature>...]) -> kavo_feature_<name> from src/features/<name>/
set(KAVO_FEATURES "" CACHE INTERNAL "feature libraries")

# The libraries share one precompiled header of the standard headers most of their sources
# include: about a sixth less compile time, and next to nothing for a source that needs few
# of them. The JSON and Asio headers stay out of it: most sources of the lower layers include
# neither, and loading them would cost those sources more than it saves the others.
function(_kavo_library_pch target)
  if(NOT KAVO_PCH)
    return()
  endif()
  if(NOT TARGET kavo_library_pch)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/kavo_library_pch.cpp
      CONTENT "// The libraries' precompiled header is built beside this empty source.\n")
    add_library(kavo_library_pch OBJECT ${CMAKE_BINARY_DIR}/generated/kavo_library_pch.cpp)
    target_precompile_headers(kavo_library_pch PRIVATE
      <algorithm> <array> <atomic> <chrono> <cstdint> <expected> <filesystem> <functional> <map>
      <memory> <mutex> <optional> <span> <string> <string_view> <system_error> <utility> <vector>)
  endif()
  target_precompile_headers(${target} REUSE_FROM kavo_library_pch)
endfunction()

function(kavo_layer target folders)
  cmake_parse_arguments(L "NO_PCH" "EXCLUDE" "PUBLIC;PRIVATE" ${ARGN})
  set(srcs "")
  foreach(folder ${folders})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  if(L_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${L_EXCLUDE}")
  endif()
  if(NOT srcs)
    # A folder of headers only (interfaces) still makes a library others can link.
    set(anchor ${CMAKE_BINARY_DIR}/generated/${target}_anchor.cpp)
    file(WRITE ${anchor} "// ${target} has headers only\n")
    set(srcs ${anchor})
    set(L_NO_PCH TRUE)
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  if(NOT L_NO_PCH)
    _kavo_library_pch(${target})
  endif()
endfunction()

function(kavo_feature name)
  cmake_parse_arguments(F "" "" "DEPS" ${ARGN})
  set(deps "")
  foreach(d ${F_DEPS})
    list(APPEND deps kavo_feature_${d})
  endforeach()
  kavo_layer(kavo_feature_${name} features/${name} PUBLIC kavo_platform kavo_runtime kavo_util ${deps})
  set(KAVO_FEATURES ${KAVO_FEATURES} kavo_feature_${name} CACHE INTERNAL "feature libraries")
endfunction()
