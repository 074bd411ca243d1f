# Writes the bytes of INPUT (a PNG) as the C++ array the desktop's window icon
# is decoded from:  cmake -DINPUT=icon.png -DOUTPUT=embedded_icon.cpp -P EmbedIcon.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}
  "// Generated from ${INPUT}; do not edit.\n"
  "#include \"desktop/look/detail/embedded_icon.hpp\"\n\n"
  "namespace zelvo::desktop::detail {\n\n"
  "const unsigned char kIconPng[] = {${bytes}};\n"
  "const std::size_t kIconPngSize = ${size};\n\n"
  "}  // namespace zelvo::desktop::detail\n")
