# The fuzz targets and the libraries each one links. Shared by the
# libFuzzer build (fuzz/) and the replay of kept inputs in the normal test
# suite (tests/fuzz-regressions/). A target whose library is not part of
# this build (a front end switched off) is left out.
set(TALAV_FUZZ_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TALAV_FUZZ_TARGETS)
macro(talav_fuzz_target name library)
  if(TARGET ${library})
    list(APPEND TALAV_FUZZ_TARGETS ${name})
    set(TALAV_FUZZ_${name}_LIBRARY ${library} ${ARGN})
  endif()
endmacro()

talav_fuzz_target(screen_image talav_console)
talav_fuzz_target(key_script talav_headless_frontend)
# The font target writes gzip files of its own.
if(TARGET talav_window_frontend)
  find_package(ZLIB REQUIRED)
  talav_fuzz_target(psf_font talav_window_frontend ZLIB::ZLIB)
endif()
talav_fuzz_target(ansi_art talav_ansi_art)
talav_fuzz_target(key_decoder talav_kit)
talav_fuzz_target(telnet talav_door_frontend)
talav_fuzz_target(drop_file talav_door_frontend)
talav_fuzz_target(proxy_header talav_door_frontend)
talav_fuzz_target(websocket talav_door_frontend)
talav_fuzz_target(spool_file talav_spool_commands)
