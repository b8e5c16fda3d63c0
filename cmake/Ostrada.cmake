# ostrada_library(NAME DIRS dir... LINKS lib...): a static library made of every
# source in the given folders, so a new file needs no edit here.
function(ostrada_library name)
  cmake_parse_arguments(A "" "" "DIRS;LINKS" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    # Nothing built in this layer yet: headers only.
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR}/src/lib ${PROJECT_SOURCE_DIR}/src/core ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} ${scope} ${A_LINKS})
endfunction()

# ostrada_test(NAME DIRS dir... LINKS lib... [DISPLAY] [GUI]): one GoogleTest executable
# of every test source in the folders, registered with CTest. A test in a sub-folder of
# another's is declared first; the outer one then leaves that sub-folder out. DISPLAY runs it under
# its own X server; GUI also gives it the wx test main and helpers (tests/support).
function(ostrada_test name)
  cmake_parse_arguments(A "DISPLAY;GUI" "" "DIRS;LINKS" ${ARGN})
  if(A_GUI)
    set(A_DISPLAY ON)
    list(APPEND A_LINKS ostrada_gui_test)
  endif()
  # A folder that another test executable took (declared earlier) is left out.
  get_property(taken GLOBAL PROPERTY OSTRADA_TEST_DIRS)
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${d}/*.cpp)
    foreach(t ${taken})
      list(FILTER s EXCLUDE REGEX "^${t}/")
    endforeach()
    list(APPEND srcs ${s})
    set_property(GLOBAL APPEND PROPERTY OSTRADA_TEST_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/${d})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_LINKS} GTest::gtest GTest::gmock)
  list(GET A_DIRS 0 first)
  if(NOT EXISTS ${first}/main.cpp AND NOT A_GUI)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  set(env "OSTRADA_SOURCE_DIR=${PROJECT_SOURCE_DIR};OSTRADA_PYTHON=${OSTRADA_SYSTEM_PYTHON}")
  if(A_DISPLAY)
    # Each GUI test process gets its own X server; a missing xvfb-run fails the test.
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    list(APPEND env "LIBGL_ALWAYS_SOFTWARE=1" "GDK_BACKEND=x11"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan-gui.supp")
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
