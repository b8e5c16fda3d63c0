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

# Windows and GL: only the scene, dialogs and application tiers link these.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS gl aui html adv core base)
add_library(ostrada_wx INTERFACE)
target_include_directories(ostrada_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(ostrada_wx INTERFACE ${wxWidgets_DEFINITIONS})
separate_arguments(OSTRADA_WX_FLAGS UNIX_COMMAND "${wxWidgets_CXX_FLAGS}")
target_compile_options(ostrada_wx INTERFACE ${OSTRADA_WX_FLAGS})
target_link_libraries(ostrada_wx INTERFACE ${wxWidgets_LIBRARIES})
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
find_package(GLEW REQUIRED)
find_package(X11 REQUIRED)
add_library(ostrada_gl INTERFACE)
target_link_libraries(ostrada_gl INTERFACE GLEW::GLEW OpenGL::OpenGL OpenGL::GLX X11::X11)
