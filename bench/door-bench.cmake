# door-ideal: the fewest bytes a door could send, for bench/door-bench.py.
add_executable(door-ideal ${CMAKE_CURRENT_LIST_DIR}/door-ideal.cpp)
target_link_libraries(door-ideal PRIVATE talav_headless_frontend talav_program)
