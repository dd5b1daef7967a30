# An executable of the application with build settings of its own (the TARNEL_*
# variables as the caller sets them): the same libraries and entry point. Its own
# build_config.cpp object defines what the one inside tarnel_lib would, so the linker
# never takes that one.
function(tarnel_app_variant target)
  set(settings_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_settings)
  configure_file(${PROJECT_SOURCE_DIR}/src/lib/build_settings.h.in ${settings_dir}/lib/build_settings.h @ONLY)
  add_executable(${target} ${PROJECT_SOURCE_DIR}/src/main.cpp ${PROJECT_SOURCE_DIR}/src/lib/build_config.cpp)
  target_include_directories(${target} BEFORE PRIVATE ${settings_dir})
  target_link_libraries(${target} PRIVATE tarnel_lib)
endfunction()
