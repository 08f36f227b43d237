# Builds the example program against the components installed under PREFIX,
# once through their CMake package and once through their pkg-config file,
# and has each patch a byte of a file of its own: the file patched, its
# backup the file as it was.
# Usage: cmake -DEXAMPLE=DIR -DPREFIX=DIR -DWORK=DIR -DGENERATOR=G -DCXX=COMPILER -P build_example.cmake
file(REMOVE_RECURSE ${WORK})

execute_process(COMMAND ${CMAKE_COMMAND} -S ${EXAMPLE} -B ${WORK}/cmake -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/cmake COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS ${WORK}/cmake/CMakeCache.txt found REGEX "^PelnaxComponents_DIR:")
string(FIND "${found}" "=${PREFIX}/" at)
if(at EQUAL -1)
  message(FATAL_ERROR "PelnaxComponents was not found under ${PREFIX}: ${found}")
endif()

# Where GNUInstallDirs puts it: lib/, lib64/ or Debian's lib/<multiarch>/.
file(GLOB pc_file ${PREFIX}/lib/pkgconfig/pelnax-components.pc ${PREFIX}/lib64/pkgconfig/pelnax-components.pc
  ${PREFIX}/lib/*/pkgconfig/pelnax-components.pc)
if(NOT pc_file)
  message(FATAL_ERROR "no pelnax-components.pc under ${PREFIX}")
endif()
list(GET pc_file 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} PKG_CONFIG_LIBDIR=${pc_dir}
  pkg-config --cflags --libs pelnax-components
  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(flags UNIX_COMMAND "${flags}")
file(MAKE_DIRECTORY ${WORK}/pkg-config)
execute_process(COMMAND ${CXX} -std=c++20 ${EXAMPLE}/main.cpp ${flags} -o ${WORK}/pkg-config/patch-one-byte
  COMMAND_ERROR_IS_FATAL ANY)

foreach(program ${WORK}/cmake/patch-one-byte ${WORK}/pkg-config/patch-one-byte)
  set(save ${WORK}/run/DATA1.ztv)
  file(REMOVE_RECURSE ${WORK}/run)
  file(WRITE ${save} "ABCDEFGH")
  execute_process(COMMAND ${program} ${save} 2 0x7a OUTPUT_VARIABLE printed OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  file(READ ${save} patched)
  file(READ ${WORK}/run/DATA1.BAK backed_up)
  if(NOT status EQUAL 0 OR NOT printed STREQUAL "${WORK}/run/DATA1.BAK" OR NOT patched STREQUAL "ABzDEFGH"
     OR NOT backed_up STREQUAL "ABCDEFGH")
    message(FATAL_ERROR "${program}: exit ${status}, printed '${printed}', file '${patched}', backup '${backed_up}'")
  endif()
endforeach()
message(STATUS "PASS: the example built against ${PREFIX}, by its CMake package and by pkg-config, patched a byte")
