# The fuzz targets and the library each one exercises. Shared by the
# libFuzzer build (fuzz/) and the replay of kept inputs in the normal test
# suite (tests/fuzz-regressions/). A target whose library is not part of
# this build (a front end switched off) is left out.
set(TALAV_FUZZ_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TALAV_FUZZ_TARGETS)
macro(talav_fuzz_target name library)
  if(TARGET ${library})
    list(APPEND TALAV_FUZZ_TARGETS ${name})
    set(TALAV_FUZZ_${name}_LIBRARY ${library})
  endif()
endmacro()

talav_fuzz_target(screen_image talav_core)
talav_fuzz_target(key_script talav_headless_frontend)
