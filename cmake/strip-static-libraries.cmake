# Run by CPack before it packs: the static libraries lose their debug
# information and the compilers' notes, as Debian's own packaging strips
# them; their symbols stay, for the programs that link to them.
file(GLOB_RECURSE archives ${CPACK_TEMPORARY_DIRECTORY}/*.a)
foreach(archive IN LISTS archives)
  execute_process(COMMAND ${CPACK_PELNAX_STRIP} --strip-debug --remove-section=.comment --remove-section=.note
    --enable-deterministic-archives ${archive} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
