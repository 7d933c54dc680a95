#include "gear/text/PathConversion.h"

namespace lf::narrow_text {

// What fn_str() gives where file names are narrow.
const wxMBConv& PathConversion() { return wxConvFile; }

}  // namespace lf::narrow_text
