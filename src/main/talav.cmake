# talav: the program in the terminal, or in a window with --window when the
# window front end is part of the build. Included after the front ends'
# folders, so both targets are known here.
if(NOT TARGET talav_terminal_frontend)
  message(STATUS "talav: the terminal front end is not built, so neither is talav")
  return()
endif()

# One door session put together: the drop file, the connection, the
# program run on the door front end and the log line. It stands above the
# program and the door front end, beside the terminal's and the window's
# runs in talav.cpp.
add_library(talav_door_session STATIC ${CMAKE_CURRENT_LIST_DIR}/door_session.cpp ${CMAKE_CURRENT_LIST_DIR}/board_socket.cpp)
target_link_libraries(talav_door_session PUBLIC talav_door_frontend talav_program)

add_executable(talav ${CMAKE_CURRENT_LIST_DIR}/talav.cpp)
target_link_libraries(talav PRIVATE talav_terminal_frontend talav_door_session talav_program talav_image_directories talav_options)
target_compile_definitions(talav PRIVATE TALAV_VERSION="${PROJECT_VERSION}")
if(TARGET talav_window_frontend)
  target_link_libraries(talav PRIVATE talav_window_frontend)
  target_compile_definitions(talav PRIVATE TALAV_HAVE_WINDOW=1)
endif()
include(GNUInstallDirs)
install(TARGETS talav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
