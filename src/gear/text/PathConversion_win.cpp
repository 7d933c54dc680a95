/*
 * On Windows, file names reach the platform layer as UTF-8.
 */
#include "gear/text/PathConversion.h"

namespace lf::narrow_text {

const wxMBConv& PathConversion() { return wxConvUTF8; }

}  // namespace lf::narrow_text
