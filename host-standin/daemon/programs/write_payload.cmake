# Places the built stand-in as HostPayload/pelko-host beside the payload.json that describes it.
# Run with -DDAEMON=<built program> -DFOLDER=<HostPayload folder> -DVERSION=<x.y.z> -DBUILD=<n>
# -DRELAY=<address> [-DPUSH_URL=<address>].
file(MAKE_DIRECTORY "${FOLDER}")
file(COPY_FILE "${DAEMON}" "${FOLDER}/pelko-host" ONLY_IF_DIFFERENT)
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
