# Writes a C++ header holding the bytes of INPUT as the character array NAME (NUL-terminated) in
# namespace tallowby::desktop::assets. Run at build time: cmake -DINPUT=… -DOUTPUT=… -DNAME=… -P
file(READ "${INPUT}" bytes HEX)
string(REPEAT "." 32 sixteen_bytes)
string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n    " bytes "${bytes}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
get_filename_component(source_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${source_name} at build time; edit the source file instead.\n"
  "#pragma once\n\n"
  "namespace tallowby::desktop::assets {\n\n"
  "inline constexpr char ${NAME}[] = {\n    ${bytes}'\\0'};\n\n"
  "}  // namespace tallowby::desktop::assets\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
