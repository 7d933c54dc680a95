# Writes OUTPUT, a C++ file that holds the bytes of INPUT as lf_resources::NAME and its size as
# lf_resources::NAME_size. Run with cmake -P at build time.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# 24 bytes a line keeps the file readable and diffs small.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${FILE_NAME}; do not edit.
#include <cstddef>

namespace lf_resources {
extern const unsigned char ${NAME}[];
extern const std::size_t ${NAME}_size;
const unsigned char ${NAME}[] = {
  ${bytes}
};
const std::size_t ${NAME}_size = ${size};
}  // namespace lf_resources
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
