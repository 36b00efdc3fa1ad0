corvane_bench(store_bench LIBS corvane_offline SQLite::SQLite3)
