# zarnex_ui_test(NAME SOURCES ...): a widget test on Qt's offscreen platform, label ui.
function(zarnex_ui_test name)
  cmake_parse_arguments(A "" "" "SOURCES" ${ARGN})
  find_package(GTest REQUIRED)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE zarnex_ui Qt6::Test GTest::gtest GTest::gtest_main zarnex_warnings)
  target_compile_definitions(${name} PRIVATE ZARNEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  zarnex_test_code(${name})
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ui TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
