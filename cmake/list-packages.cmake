# Run by CPack once it has made its packages: their paths, one a line, into
# the file that CPACK_PELNAX_PACKAGE_LIST names.
list(JOIN CPACK_PACKAGE_FILES "\n" packages)
file(WRITE ${CPACK_PELNAX_PACKAGE_LIST} "${packages}\n")
