# cmake -DSOURCE=<resources folder> -DPROGRAM_DIR=<program's folder> -DDIRS=<a;b> -P CopyResources.cmake
# Copies each folder of DIRS from SOURCE beside the program, changed files only.
get_filename_component(name "${PROGRAM_DIR}" NAME)
if(name MATCHES "bin")
  get_filename_component(PROGRAM_DIR "${PROGRAM_DIR}" DIRECTORY)
endif()
foreach(dir ${DIRS})
  file(GLOB_RECURSE files RELATIVE "${SOURCE}" "${SOURCE}/${dir}/*")
  foreach(f ${files})
    execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${SOURCE}/${f}" "${PROGRAM_DIR}/${f}"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "Cannot copy ${f} to ${PROGRAM_DIR}")
    endif()
  endforeach()
endforeach()
