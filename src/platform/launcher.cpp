/*
 * Joins CheckedTarget's two steps: a check that does not hold yields kNotVerified with the
 * verdict's text, otherwise the held file is started.
 */
#include "platform/launcher.h"

namespace lf {

StartReport CheckAndStart(const std::string& path, const std::string& publisherKeyPem,
                          const DocumentOpener& openDocument) {
  CheckedTarget target;
  if (target.Check(path, publisherKeyPem) != SignatureVerdict::kValid) {
    return {StartOutcome::kNotVerified, target.CheckReason()};
  }
  return target.Start(openDocument);
}

}  // namespace lf
