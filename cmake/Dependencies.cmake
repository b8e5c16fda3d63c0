find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenMP REQUIRED COMPONENTS CXX)
find_package(DCMTK REQUIRED CONFIG)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
find_package(GTest REQUIRED CONFIG)
if(OSTRADA_BENCH)
  find_package(benchmark REQUIRED CONFIG)
endif()

# OpenSceneGraph's core math and image types are used by the data model;
# the viewer libraries only by what draws.
find_package(OpenSceneGraph 3.6 REQUIRED COMPONENTS osgUtil osgDB osgGA osgViewer osgText osgManipulator osgWidget)
add_library(ostrada_osg_core INTERFACE)
target_include_directories(ostrada_osg_core SYSTEM INTERFACE ${OPENSCENEGRAPH_INCLUDE_DIRS})
target_link_libraries(ostrada_osg_core INTERFACE ${OSG_LIBRARIES} ${OPENTHREADS_LIBRARIES})
add_library(ostrada_osg INTERFACE)
target_include_directories(ostrada_osg SYSTEM INTERFACE ${OPENSCENEGRAPH_INCLUDE_DIRS})
target_link_libraries(ostrada_osg INTERFACE ${OPENSCENEGRAPH_LIBRARIES})

# System python with Debian's pydicom/numpy, for test-data and peer scripts.
find_program(OSTRADA_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
