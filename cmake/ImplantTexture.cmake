# The implant texture implants/images/screw.bmp is drawn by tools/make_screw_texture.py
# at build time and placed beside the program: in OSTRADA_RUNTIME_DIR of the build tree
# (and beside the test executables, which resolve resources from their own folder)
# and installed with the program's implants/ folder.
if(NOT OSTRADA_SYSTEM_PYTHON)
  message(FATAL_ERROR "python3 is needed to draw the implant texture")
endif()
set(OSTRADA_RUNTIME_DIR ${CMAKE_BINARY_DIR} CACHE PATH "Build-tree folder of the program")
set(OSTRADA_SCREW_IMAGES
  ${OSTRADA_RUNTIME_DIR}/implants/images/screw.bmp
  ${CMAKE_BINARY_DIR}/tests/implants/images/screw.bmp)
list(REMOVE_DUPLICATES OSTRADA_SCREW_IMAGES)
add_custom_command(
  OUTPUT ${OSTRADA_SCREW_IMAGES}
  COMMAND ${OSTRADA_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tools/make_screw_texture.py ${OSTRADA_SCREW_IMAGES}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_screw_texture.py
  COMMENT "Drawing the implant texture")
add_custom_target(implant_texture ALL DEPENDS ${OSTRADA_SCREW_IMAGES})
