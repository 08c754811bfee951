# Run by cpack on the staged files before it packages them (CPACK_PRE_BUILD_SCRIPTS):
# the .comment section only names the compilers that built each object, which no one
# running the programs needs. Debian's own packages drop it the same way (dh_strip).
find_program(OBJCOPY objcopy REQUIRED)
file(GLOB programs ${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*)
foreach(program ${programs})
  execute_process(COMMAND ${OBJCOPY} --remove-section=.comment ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
