/*
 * Maps each signature verdict to the short English text that callers show; the Windows check puts
 * it first in its failure reason, followed by a hex code.
 */
#include "platform/signature_check.h"

namespace lf {

const char* SignatureVerdictText(SignatureVerdict verdict) {
  switch (verdict) {
    case SignatureVerdict::kValid:
      return "valid signature";
    case SignatureVerdict::kNoSignature:
      return "no signature";
    case SignatureVerdict::kBadSignature:
      return "bad signature";
    case SignatureVerdict::kUnreadable:
      return "unreadable";
    case SignatureVerdict::kBadKey:
      return "unusable publisher key";
    case SignatureVerdict::kChanged:
      return "changed while checked";
  }
  // Reached only by a value outside the named verdicts, since each named one returns above.
  return "unknown";
}

}  // namespace lf
