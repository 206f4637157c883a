# door-ideal: the fewest bytes a door could send, for bench/door-bench.py.
add_executable(door-ideal ${CMAKE_CURRENT_LIST_DIR}/door-ideal.cpp)
target_link_libraries(door-ideal PRIVATE talav_headless_frontend talav_program)
# door-floor: a recorded session's frames replayed with nothing computed,
# for bench/door-cost.py.
add_executable(door-floor ${CMAKE_CURRENT_LIST_DIR}/door-floor.cpp)
target_link_libraries(door-floor PRIVATE talav_kit)
