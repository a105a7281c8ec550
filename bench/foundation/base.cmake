tw_add_benchmark(bench_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_text.cpp LIBS foundation)
tw_add_benchmark(bench_tinydom SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_tinydom.cpp LIBS foundation)
