# Embedded asset table (placeholder until the asset build step lands): an empty table.
set(_kavo_assets_src ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
file(WRITE ${_kavo_assets_src} "#include \"config/embedded_assets.hpp\"\nnamespace kavo::config {\nstd::span<const platform::shell::EmbeddedAsset> embedded_assets() { return {}; }\n}\n")
add_library(kavo_assets STATIC ${_kavo_assets_src})
target_link_libraries(kavo_assets PUBLIC kavo_core)
