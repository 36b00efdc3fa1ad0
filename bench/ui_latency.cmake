# bench/ui_latency: the real screens over the in-process dev service with an
# offline session, clicked through QTest; a plain program, not Google Benchmark.
add_executable(ui_latency ui_latency.cpp)
# tests/support/coro.h drives the sign-in as in the tests.
target_include_directories(ui_latency PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(ui_latency PRIVATE corvane_screens corvane_devservice Qt6::Test)
get_property(assets_dir GLOBAL PROPERTY CORVANE_ASSETS_DIR)
target_compile_definitions(ui_latency PRIVATE CORVANE_BENCH_ASSETS_DIR="${assets_dir}")
add_dependencies(ui_latency corvane_theme_assets)
