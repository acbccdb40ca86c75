# Runs at install time, when the prefix the launcher lands in is known: writes the desktop entry
# naming the launcher's absolute path and installs it.
# Variables: TEMPLATE, WORK (a build folder), PREFIX (the install prefix).
set(EXEC "${PREFIX}/bin/pelko-host-setup")
# Inside a quoted Exec argument these would need escapes of two kinds; no sound prefix holds them.
if(EXEC MATCHES "[\"`$\\\n]")
  message(FATAL_ERROR "The install prefix holds a character a desktop entry cannot quote: ${EXEC}")
endif()
configure_file(${TEMPLATE} ${WORK}/sh.pelko.host.desktop @ONLY)
file(INSTALL ${WORK}/sh.pelko.host.desktop DESTINATION "$ENV{DESTDIR}${PREFIX}/share/applications")
