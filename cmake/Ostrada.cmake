# Tiers of the program's libraries, lowest first. A library may link only libraries
# of lower tiers, and it sees only its own include root and those of what it links:
# an include of a higher tier's header finds nothing and fails to compile. Libraries
# joined by commas share a tier: features side by side, none of which may link or
# include another.
set(OSTRADA_TIERS tvk_core tvk_math tvk_img tvk_mod mshk dicom data graph_scene
  "graph_vr,graph_dental,graph_implants,graph_measure,graph_stroke" graph_canvas seg dialogs app)

# ostrada_tier_index(NAME OUT): the index in OSTRADA_TIERS of the tier that holds NAME,
# or -1.
function(ostrada_tier_index name out)
  set(found -1)
  set(index 0)
  foreach(tier ${OSTRADA_TIERS})
    string(REPLACE "," ";" members "${tier}")
    if(name IN_LIST members)
      set(found ${index})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# ostrada_tier_of(TARGET OUT): the tier index of one of the program's libraries, or -1
# for anything else (outside libraries, interface targets of packages).
function(ostrada_tier_of target out)
  set(tier -1)
  if(TARGET ${target})
    get_target_property(t ${target} OSTRADA_TIER)
    if(NOT t STREQUAL "t-NOTFOUND")
      set(tier ${t})
    endif()
  endif()
  set(${out} ${tier} PARENT_SCOPE)
endfunction()

# ostrada_library(NAME DIRS dir... LINKS lib...): a static library made of every
# source in the given folders (relative to src/), so a new file needs no edit here.
# Its headers are included by their folder's path below src/lib, src/core or src
# ("base/Object.h", "data/storage/Storage.h", "graph/scene/AppMode.h"): the library gets an
# include root of its own in the build tree that holds links to its folders only.
function(ostrada_library name)
  cmake_parse_arguments(A "" "" "DIRS;LINKS" ${ARGN})
  ostrada_tier_index(${name} tier)
  if(tier LESS 0)
    message(FATAL_ERROR "Library ${name} has no tier: place it in OSTRADA_TIERS (cmake/Ostrada.cmake)")
  endif()
  foreach(lib ${A_LINKS})
    ostrada_tier_of(${lib} below)
    if(below EQUAL tier)
      message(FATAL_ERROR "Library ${name} may not link ${lib}: they share a tier, side by side")
    elseif(below GREATER tier)
      message(FATAL_ERROR "Library ${name} may not link ${lib}: it is not on a lower tier")
    endif()
  endforeach()

  set(root ${PROJECT_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND srcs ${s})
    string(REGEX REPLACE "^(lib|core)/" "" include_path ${d})
    get_filename_component(parent ${root}/${include_path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${d} ${root}/${include_path} SYMBOLIC)
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    # Nothing built in this layer yet: headers only.
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  set_target_properties(${name} PROPERTIES OSTRADA_TIER ${tier})
  if(OSTRADA_UNITY AND srcs)
    ostrada_unity(${name} ${srcs})
  endif()
  target_include_directories(${name} ${scope} ${root})
  target_link_libraries(${name} ${scope} ${A_LINKS})
endfunction()

# ostrada_unity(TARGET source...): compiles the target's sources in batches of
# OSTRADA_UNITY_BATCH (0: the whole target in one; a check that no two sources clash). A
# source that includes X11's headers compiles alone: their macros (None, Bool, Status)
# break the sources after it. So does one that includes GLEW, which must come before any
# other GL header.
function(ostrada_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${OSTRADA_UNITY_BATCH})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A test fixture in an anonymous namespace, seen from a batch, is not a fault.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  foreach(src ${ARGN})
    file(STRINGS ${src} x11 REGEX "#include <(X11/|GL/glx|GL/glew|osgViewer/api/X11/)" LIMIT_COUNT 1)
    if(x11)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# ostrada_group(NAME lib...): one name for several libraries of the program, on the
# tier of the highest of them.
function(ostrada_group name)
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${ARGN})
  set(top -1)
  foreach(lib ${ARGN})
    ostrada_tier_of(${lib} t)
    if(t GREATER top)
      set(top ${t})
    endif()
  endforeach()
  set_target_properties(${name} PROPERTIES OSTRADA_TIER ${top})
endfunction()

# ostrada_test(NAME DIRS dir... LINKS lib... [DISPLAY] [GUI] [HEAVY]): one GoogleTest
# executable of every test source in the folders, registered with CTest. A test in a sub-folder
# of another's is declared first; the outer one then leaves that sub-folder out. It sees the
# include roots of what it links and tests/ (helpers such as "support/Oracle.h"). DISPLAY runs
# it under its own X server; GUI also gives it the wx test main and helpers (tests/support).
# HEAVY marks tests whose own code computes much (reference results), optimised everywhere.
function(ostrada_test name)
  cmake_parse_arguments(A "DISPLAY;GUI;HEAVY" "" "DIRS;LINKS" ${ARGN})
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
  if(OSTRADA_UNITY)
    ostrada_unity(${name} ${srcs})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Test code is compiled for one run: -O1 takes a quarter less time than -O2, and the
  # code under test is the libraries', built as the program is.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O1>)
  # Under the sanitizers clang spends up to four times as long on test code at -O1 as at
  # -O0, while the tests run little slower: their time goes to the libraries, kept at -O1.
  if(OSTRADA_SANITIZE AND NOT A_HEAVY)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  # Where the scripts and fixtures are when the test runs outside ctest.
  target_compile_definitions(${name} PRIVATE OSTRADA_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    # The one folder for the pictures tests save to look at (support/Files.h).
    OSTRADA_TEST_PICTURE_DIR="${PROJECT_BINARY_DIR}/test-pictures")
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

# ostrada_tier_probes(LIB allowed-header refused-header...): CTest cases that compile
# one-line sources against LIB's include roots. The first header, of LIB's own tier,
# must compile; each of the others, of a higher tier, must not.
function(ostrada_tier_probes lib allowed)
  set(i 0)
  foreach(header ${allowed} ${ARGN})
    set(probe tier_probe_${lib}_${i})
    set(src ${PROJECT_BINARY_DIR}/tier_probes/${probe}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "#include \"${header}\"\n")
    add_library(${probe} OBJECT EXCLUDE_FROM_ALL ${src})
    target_link_libraries(${probe} PRIVATE ${lib})
    add_test(NAME ${probe} COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target ${probe})
    # One build of the tree at a time.
    set_tests_properties(${probe} PROPERTIES RESOURCE_LOCK ostrada_build_tree
      LABELS tiers)
    if(i GREATER 0)
      set_tests_properties(${probe} PROPERTIES WILL_FAIL TRUE)
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
endfunction()
