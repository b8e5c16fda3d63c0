# The help pages (doc/) and the implant catalogue (implants/) lie beside the program, where
# data::getProgramDirectory() looks for them: the program's folder, or its parent when the
# folder's name contains "bin". Copied there at every build, and installed.
set(OSTRADA_PROGRAM_TARGET ostrada CACHE STRING "The program's executable target")
set(OSTRADA_INSTALL_RESOURCE_DIR "." CACHE STRING
  "Install folder of doc/ and implants/: the program's install folder, or its parent when that is a bin folder")
set(OSTRADA_RESOURCE_DIRS doc implants)

if(TARGET ${OSTRADA_PROGRAM_TARGET})
  set(program_dir "$<TARGET_FILE_DIR:${OSTRADA_PROGRAM_TARGET}>")
else()
  # No program yet: the top of the build tree.
  set(program_dir "${CMAKE_BINARY_DIR}")
endif()
add_custom_target(ostrada_help_and_catalogue ALL
  COMMAND ${CMAKE_COMMAND} "-DSOURCE=${PROJECT_SOURCE_DIR}/resources" "-DPROGRAM_DIR=${program_dir}"
          "-DDIRS=${OSTRADA_RESOURCE_DIRS}" -P ${PROJECT_SOURCE_DIR}/cmake/CopyResources.cmake
  COMMENT "Placing doc/ and implants/ beside the program"
  VERBATIM)
if(TARGET ${OSTRADA_PROGRAM_TARGET})
  add_dependencies(${OSTRADA_PROGRAM_TARGET} ostrada_help_and_catalogue)
endif()

foreach(dir ${OSTRADA_RESOURCE_DIRS})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/${dir} DESTINATION ${OSTRADA_INSTALL_RESOURCE_DIR})
endforeach()
