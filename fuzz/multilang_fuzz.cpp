// The multi-language document, then placeholder expansion. The input is split at its first
// zero byte: what comes before is the document, what comes after is a text to expand (also
// expanded with the texts of the demo document, so that found keys are reached). Without any
// texts, expansion must give back the text as it was: every unknown key stands for itself.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "FuzzSupport.h"
#include "config/MultiLang.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Start();
  static const MultiLang* demo = [] {
    auto* loaded = new MultiLang;
    try {
      loaded->Load(LF_SOURCE_DIR "/demo/config/lang.xml", "en");
    } catch (const std::exception&) {
    }
    return loaded;
  }();

  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t documentSize = zero ? static_cast<size_t>(zero - data) : size;
  const wxString text = zero ? fuzz::Text(zero + 1, size - documentSize - 1)
                             : fuzz::Text(data, std::min<size_t>(size, 256));

  MultiLang texts;
  try {
    texts.LoadFromBytes(ByteBuffer(data, data + size), "en");
  } catch (const std::runtime_error&) {
  }
  texts.Expand(text);
  static const MultiLang* none = new MultiLang;
  const wxString same = none->Expand(text);
  if (same != text) {
    std::fprintf(stderr, "expansion without texts changed the text:\n%s\n%s\n",
                 static_cast<const char*>(text.utf8_str()),
                 static_cast<const char*>(same.utf8_str()));
    std::abort();
  }
  texts.GetText(text);
  texts.GetDefaultFontText();
  demo->Expand(text);
  return 0;
}
