# Writes a source file that holds a file's bytes as an array, with a function that answers them as text:
# cmake -DINPUT=<file> -DOUTPUT=<source> -DHEADER=<its header> -DNAMESPACE=<namespace> -DFUNCTION=<name> -P embed_bytes.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n#include \"${HEADER}\"\n\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n"
    "namespace {\nconstexpr unsigned char bytes[] = {${bytes}};\n}\n\n"
    "std::string_view ${FUNCTION}()\n{\n    return { reinterpret_cast<char const*>(bytes), sizeof bytes };\n}\n\n"
    "} // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
