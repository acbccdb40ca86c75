# Installs the build into a fresh prefix and checks the tree: the launcher, the program and the
# payload beside it (its manifest's digest matching the installed binary), the icon, and the
# desktop entry naming that launcher and icon (validated when desktop-file-validate is there).
# Variables: BUILD (the build folder), PREFIX (a scratch prefix, emptied first), VALIDATE.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

set(failures "")
# expect(<condition words>... MESSAGE <text>): records the text when the condition is false.
macro(expect)
  cmake_parse_arguments(EXPECT "" "MESSAGE" "" ${ARGN})
  if(NOT (${EXPECT_UNPARSED_ARGUMENTS}))
    list(APPEND failures "${EXPECT_MESSAGE}")
  endif()
endmacro()

function(executable path out)
  execute_process(COMMAND test -x ${path} RESULT_VARIABLE code)
  if(code EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(app ${PREFIX}/lib/pelko-host-setup)
foreach(program ${PREFIX}/bin/pelko-host-setup ${app}/pelko-host-setup
                ${app}/HostPayload/pelko-host)
  executable(${program} ok)
  expect(ok MESSAGE "not an installed executable: ${program}")
endforeach()

# The launcher starts the program through the folder it lands in.
file(READ ${PREFIX}/bin/pelko-host-setup launcher)
string(FIND "${launcher}" "\$here/../lib/pelko-host-setup/pelko-host-setup" at)
expect(NOT at EQUAL -1
       MESSAGE "the launcher does not start lib/pelko-host-setup/pelko-host-setup")

set(manifest ${app}/HostPayload/payload.json)
if(EXISTS ${manifest})
  file(READ ${manifest} manifest_text)
  string(JSON digest ERROR_VARIABLE json_error GET "${manifest_text}" binary_sha256)
  file(SHA256 ${app}/HostPayload/pelko-host installed_digest)
  expect(digest STREQUAL installed_digest
         MESSAGE "payload.json's binary_sha256 (${digest}) is not the installed pelko-host's")
else()
  list(APPEND failures "no ${manifest}")
endif()

set(icon ${PREFIX}/share/icons/hicolor/scalable/apps/sh.pelko.host.svg)
if(EXISTS ${icon})
  file(READ ${icon} icon_text)
  string(FIND "${icon_text}" "<svg" svg_at)
  expect(NOT svg_at EQUAL -1 MESSAGE "the icon is not an SVG")
else()
  list(APPEND failures "no icon at ${icon}")
endif()

set(entry ${PREFIX}/share/applications/sh.pelko.host.desktop)
if(EXISTS ${entry})
  file(STRINGS ${entry} exec_lines REGEX "^Exec=")
  file(STRINGS ${entry} icon_lines REGEX "^Icon=")
  set(wanted_exec "Exec=\"${PREFIX}/bin/pelko-host-setup\"")
  set(wanted_icon "Icon=sh.pelko.host")
  expect(exec_lines STREQUAL wanted_exec
         MESSAGE "the entry's ${exec_lines} does not name the installed launcher")
  expect(icon_lines STREQUAL wanted_icon
         MESSAGE "the entry's ${icon_lines} is not the installed icon")
  if(VALIDATE)
    execute_process(COMMAND ${VALIDATE} ${entry} RESULT_VARIABLE valid OUTPUT_VARIABLE report
                    ERROR_VARIABLE report)
    expect(valid EQUAL 0 MESSAGE "desktop-file-validate: ${report}")
  endif()
else()
  list(APPEND failures "no desktop entry at ${entry}")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "The installed tree is wrong:\n  ${text}")
endif()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "installed tree checked under ${PREFIX}")
