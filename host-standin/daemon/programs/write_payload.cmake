# Places the built stand-in as HostPayload/pelko-host beside the payload.json that describes it.
# Run with -DDAEMON=<built program> -DFOLDER=<HostPayload folder> -DVERSION=<x.y.z> -DBUILD=<n>
# -DRELAY=<address> [-DPUSH_URL=<address>] [-DSTRIP=<strip program>].
file(MAKE_DIRECTORY "${FOLDER}")
file(COPY_FILE "${DAEMON}" "${FOLDER}/pelko-host.partial")
# A payload carries no debugging sections, as a shipped daemon would not: a sanitizer build's
# would take it past the installer's 64 MiB limit for the files it copies.
if(STRIP)
  execute_process(COMMAND "${STRIP}" --strip-debug "${FOLDER}/pelko-host.partial"
                  RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR "could not strip the payload's daemon")
  endif()
endif()
file(RENAME "${FOLDER}/pelko-host.partial" "${FOLDER}/pelko-host")
file(SHA256 "${FOLDER}/pelko-host" digest)
set(push "")
if(PUSH_URL)
  set(push ",\n  \"push_url\": \"${PUSH_URL}\"")
endif()
file(WRITE "${FOLDER}/payload.json.partial"
  "{\n  \"schema_version\": 1,\n  \"version\": \"${VERSION}\",\n  \"build\": ${BUILD},\n"
  "  \"protocol_version\": 1,\n  \"relay\": \"${RELAY}\"${push},\n"
  "  \"binary_sha256\": \"${digest}\"\n}\n")
file(RENAME "${FOLDER}/payload.json.partial" "${FOLDER}/payload.json")
