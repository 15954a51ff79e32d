# Build step: splices the desktop API facade into the bootstrap at its marker and
# writes the result as a C++ raw string (kBootstrapJS).
# Inputs: BOOTSTRAP (the .js file with the marker), FACADE (the facade's .js files, a
# list, spliced in this order), OUT (the .cpp to write).
file(READ "${BOOTSTRAP}" bootstrap)
set(facade "")
foreach(part IN LISTS FACADE)
  file(READ "${part}" text)
  string(APPEND facade "${text}")
endforeach()
set(marker "  /* @desktop-api */\n")
string(FIND "${bootstrap}" "${marker}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "bootstrap.js lost its facade marker")
endif()
string(REPLACE "${marker}" "${facade}" script "${bootstrap}")
string(FIND "${script}" ")orvjs\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "the bootstrap contains the raw-string delimiter")
endif()
file(WRITE "${OUT}.tmp" "// Generated from scriptlet/bootstrap.js and scriptlet/desktop_api.js; do not edit.\n"
  "#include \"scriptlet/bootstrap.h\"\n\nnamespace scriptlet {\n\n"
  "const char kBootstrapJS[] = R\"orvjs(${script})orvjs\";\n\n}  // namespace scriptlet\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
