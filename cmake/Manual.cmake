# The manual pages mendora(1) and mendora-check(1), made by help2man from the
# programs' own --help and --version and the sections of resources/man/, so
# that the pages and the help cannot say different things; compressed as
# Debian keeps them, and installed with the programs.
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(WARNING "help2man is missing (scripts/deps installs it): no manual pages")
  return()
endif()
set(man_dir ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${man_dir})
set(pages)
foreach(page mendora:Mendora mendora-check:mendora-check)
  string(REPLACE ":" ";" page ${page})
  list(GET page 0 name)
  list(GET page 1 program)
  set(include ${CMAKE_SOURCE_DIR}/resources/man/${name}.h2m)
  add_custom_command(OUTPUT ${man_dir}/${name}.1 ${man_dir}/${name}.1.gz
    COMMAND ${HELP2MAN} --no-info --section=1 --include=${include}
      --output=${man_dir}/${name}.1 $<TARGET_FILE:${program}>
    # gzip -n: no name or time in the file, so that builds are the same.
    COMMAND gzip -9nkf ${man_dir}/${name}.1
    DEPENDS ${program} ${include}
    COMMENT "Manual page ${name}(1)"
    VERBATIM)
  list(APPEND pages ${man_dir}/${name}.1.gz)
endforeach()
add_custom_target(manual ALL DEPENDS ${pages})
install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
