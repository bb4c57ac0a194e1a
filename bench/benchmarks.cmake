# Google Benchmark executable; parts that need a later layer join once that
# layer's target exists. Run through scripts/bench.sh for the ratios.
find_package(benchmark REQUIRED)

add_executable(quorvane_bench
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fixtures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tools_bench.cpp)
target_link_libraries(quorvane_bench PRIVATE render tools model benchmark::benchmark
                      quorvane_warnings)

if(TARGET files)
  target_sources(quorvane_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/files_bench.cpp)
  target_link_libraries(quorvane_bench PRIVATE files)
endif()
if(TARGET convert)
  find_package(JPEG REQUIRED)
  target_sources(quorvane_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/import_bench.cpp)
  find_package(ZLIB REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QUORVANE_BENCH_LCMS REQUIRED IMPORTED_TARGET lcms2)
  target_link_libraries(quorvane_bench PRIVATE convert JPEG::JPEG ZLIB::ZLIB
                        PkgConfig::QUORVANE_BENCH_LCMS)
  target_compile_definitions(quorvane_bench PRIVATE
    QUORVANE_IMPORT_DATA="${PROJECT_SOURCE_DIR}/tests/import/data")
endif()
if(TARGET ui)
  target_sources(quorvane_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/qt_bench.cpp)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  target_link_libraries(quorvane_bench PRIVATE ui Qt6::Test)
  target_compile_definitions(quorvane_bench PRIVATE QUORVANE_BENCH_QT)
endif()
