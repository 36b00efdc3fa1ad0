corvane_bench(calendar_bench LIBS corvane_screens)
get_property(assets_dir GLOBAL PROPERTY CORVANE_ASSETS_DIR)
target_compile_definitions(calendar_bench PRIVATE CORVANE_BENCH_ASSETS_DIR="${assets_dir}")
add_dependencies(calendar_bench corvane_theme_assets)
