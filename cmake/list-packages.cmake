# Run by CPack once it has made its packages: where they end up, one path a
# line, in the file that CPACK_PELNAX_PACKAGE_LIST names. CPack gives their
# paths in its staging folder; it copies them into CPACK_PACKAGE_DIRECTORY.
set(packages)
foreach(made IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${made} NAME)
  string(APPEND packages "${CPACK_PACKAGE_DIRECTORY}/${name}\n")
endforeach()
file(WRITE ${CPACK_PELNAX_PACKAGE_LIST} "${packages}")
