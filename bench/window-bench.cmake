# window-bench: frame time, animation pace and idle CPU of the window.
if(TARGET talav_window_frontend)
  add_executable(window-bench ${CMAKE_CURRENT_LIST_DIR}/window-bench.cpp)
  target_link_libraries(window-bench PRIVATE talav_window_frontend talav_program)
endif()
