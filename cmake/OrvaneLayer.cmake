# A layer is one folder of src/ built as its own library. Sources are picked up
# by glob so that adding a file never means editing a list; an empty folder
# becomes an interface library so that its users still link.
function(orvane_add_layer name dir)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       "${dir}/*.cpp" "${dir}/*.h" "${dir}/*.qrc")
  list(FILTER _srcs INCLUDE REGEX "\\.(cpp|qrc)$")
  file(GLOB_RECURSE _hdrs CONFIGURE_DEPENDS "${dir}/*.h")
  if(_srcs)
    add_library(${name} STATIC ${_srcs} ${_hdrs})
    target_include_directories(${name} PUBLIC ${ORVANE_SRC_ROOT})
    target_link_libraries(${name} PUBLIC ${L_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ORVANE_SRC_ROOT})
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()

# A test folder: every *.cpp in it builds one GoogleTest executable test_<dir>,
# run with the shared test main (a QApplication on the offscreen platform).
function(orvane_add_test_dir dir)
  cmake_parse_arguments(T "" "LABEL" "LIBS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  if(NOT _srcs)
    message(FATAL_ERROR "orvane_add_test_dir: tests/${dir} holds no test")
  endif()
  set(_exe test_${dir})
  add_executable(${_exe} ${_srcs})
  target_link_libraries(${_exe} PRIVATE orvane_test_support ${T_LIBS})
  gtest_discover_tests(${_exe}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABEL}" TIMEOUT 120
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
