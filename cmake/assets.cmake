# Embedded asset table: every file of the built web UI, brotli-compressed by the host tool
# kavo_embed_assets into generated/embedded_assets.cpp -> kavo_assets.
#   KAVO_BUILD_WEB=ON:  `npm run build` in web/ into <build>/web-dist with this folder's build
#                       settings file (re-run when web sources or the settings change).
#   KAVO_BUILD_WEB=OFF: whatever web/dist holds (a plain `npm run build`), or a small built-in
#                       page when it is missing.

add_executable(kavo_embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(kavo_embed_assets PRIVATE PkgConfig::BROTLI)
set_target_properties(kavo_embed_assets PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(KAVO_ASSET_QUALITY 11 CACHE STRING "Brotli quality of the embedded text assets (0-11)")
set(_kavo_web_dir ${CMAKE_SOURCE_DIR}/web)
set(_kavo_dist_dir ${_kavo_web_dir}/dist)
set(_kavo_assets_src ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)

if(KAVO_BUILD_WEB)
  set(_kavo_dist_dir ${CMAKE_BINARY_DIR}/web-dist)
  find_program(KAVO_NPM npm REQUIRED)
  file(GLOB_RECURSE _kavo_web_inputs CONFIGURE_DEPENDS
    ${_kavo_web_dir}/src/* ${_kavo_web_dir}/public/*)
  list(APPEND _kavo_web_inputs
    ${_kavo_web_dir}/index.html ${_kavo_web_dir}/package.json ${_kavo_web_dir}/vite.config.ts
    ${KAVO_SETTINGS_FILE})
  foreach(f package-lock.json tsconfig.json)
    if(EXISTS ${_kavo_web_dir}/${f})
      list(APPEND _kavo_web_inputs ${_kavo_web_dir}/${f})
    endif()
  endforeach()
  set(_kavo_web_stamp ${CMAKE_BINARY_DIR}/generated/web-dist.stamp)
  add_custom_command(
    OUTPUT ${_kavo_web_stamp}
    COMMAND ${CMAKE_COMMAND} -E env KAVO_BUILD_SETTINGS=${KAVO_SETTINGS_FILE}
      ${KAVO_NPM} run build -- --outDir ${_kavo_dist_dir}
    COMMAND ${CMAKE_COMMAND} -E touch ${_kavo_web_stamp}
    WORKING_DIRECTORY ${_kavo_web_dir}
    DEPENDS ${_kavo_web_inputs}
    COMMENT "Building the web UI into ${_kavo_dist_dir} (npm run build)"
    VERBATIM USES_TERMINAL)
  set(_kavo_embed_dir ${_kavo_dist_dir})
  set(_kavo_embed_inputs ${_kavo_web_stamp})
elseif(EXISTS ${_kavo_dist_dir}/index.html)
  set(_kavo_embed_dir ${_kavo_dist_dir})
  file(GLOB_RECURSE _kavo_embed_inputs CONFIGURE_DEPENDS ${_kavo_dist_dir}/*)
else()
  # Watch for a dist appearing later (the glob result changes and CMake re-runs).
  file(GLOB_RECURSE _kavo_dist_watch CONFIGURE_DEPENDS ${_kavo_dist_dir}/*)
  set(_kavo_embed_dir ${CMAKE_BINARY_DIR}/generated/fallback-dist)
  file(CONFIGURE OUTPUT ${_kavo_embed_dir}/index.html @ONLY CONTENT [=[<!doctype html>
<html lang="en">
<head><meta charset="UTF-8"><title>Kavo</title></head>
<body style="background:#000;color:#ddd;font-family:sans-serif">
<p>The Kavo web UI was not built. Run <code>npm run build</code> in web/ and rebuild.</p>
</body>
</html>
]=])
  set(_kavo_embed_inputs ${_kavo_embed_dir}/index.html)
endif()

add_custom_command(
  OUTPUT ${_kavo_assets_src}
  COMMAND kavo_embed_assets ${_kavo_embed_dir} ${_kavo_assets_src} --quality ${KAVO_ASSET_QUALITY}
  DEPENDS kavo_embed_assets ${_kavo_embed_inputs}
  COMMENT "Embedding the web UI from ${_kavo_embed_dir}"
  VERBATIM)
# The table is plain data: it needs the headers, not the libraries built first.
function(_kavo_asset_library name src)
  add_library(${name} STATIC ${src})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json)
endfunction()
_kavo_asset_library(kavo_assets ${_kavo_assets_src})

# A fixed fixture table: the asset, configuration and embed-tool tests link it in place of the real table.
set(_kavo_fixture_dir ${CMAKE_SOURCE_DIR}/tests/platform/shell/asset_fixture)
if(KAVO_BUILD_TESTS AND EXISTS ${_kavo_fixture_dir}/index.html)
  file(GLOB_RECURSE _kavo_fixture_inputs CONFIGURE_DEPENDS ${_kavo_fixture_dir}/*)
  set(_kavo_fixture_src ${CMAKE_BINARY_DIR}/generated/fixture_assets.cpp)
  add_custom_command(
    OUTPUT ${_kavo_fixture_src}
    COMMAND kavo_embed_assets ${_kavo_fixture_dir} ${_kavo_fixture_src}
    DEPENDS kavo_embed_assets ${_kavo_fixture_inputs}
    COMMENT "Embedding the asset fixture"
    VERBATIM)
  _kavo_asset_library(kavo_assets_fixture ${_kavo_fixture_src})

  # The test targets are defined after this file; wire them once the directory is done.
  function(_kavo_wire_fixture_tests)
    foreach(t test_platform_shell test_features_app_config test_tools)
      if(TARGET ${t})
        target_link_libraries(${t} PRIVATE kavo_assets_fixture)
      endif()
    endforeach()
    if(TARGET test_tools)
      add_dependencies(test_tools kavo_embed_assets)
      target_compile_definitions(test_tools PRIVATE
        KAVO_EMBED_TOOL="$<TARGET_FILE:kavo_embed_assets>" KAVO_CXX_COMPILER="${CMAKE_CXX_COMPILER} ${CMAKE_CXX_FLAGS}"
        KAVO_ASSET_LIBS="$<TARGET_FILE:kavo_platform> $<TARGET_FILE:kavo_util>")
    endif()
  endfunction()
  cmake_language(DEFER CALL _kavo_wire_fixture_tests)
endif()
