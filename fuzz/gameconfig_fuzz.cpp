// The game configuration document, read from a local file as start-up reads it, with the
// skin texts expanded by the demo's texts.
#include <memory>
#include <stdexcept>

#include "FuzzSupport.h"
#include "config/GameConfig.h"
#include "config/GameConfigLoader.h"
#include "config/MultiLang.h"

using lf::RequiresNewerVersion;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Start();
  static const std::unique_ptr<MultiLang> texts = [] {
    auto loaded = std::make_unique<MultiLang>();
    try {
      loaded->Load(LF_SOURCE_DIR "/demo/config/lang.xml", "en");
    } catch (const std::exception&) {
    }
    return loaded;
  }();
  const std::filesystem::path path = fuzz::ScratchFolder() / "game.xml";
  fuzz::WriteFile(path, data, size);

  GameConfig config;
  GameConfigLoader loader(wxString(path.string()), &config);
  try {
    loader.LoadDocument(*texts);
  } catch (const std::runtime_error&) {
    return 0;
  }
  // What the rest of the program asks of a loaded configuration.
  const wxString folder = fuzz::ScratchFolder().string();
  config.GetUncompressTargets(folder);
  config.GetExecuteTargets(folder);
  config.FindSeedUrl("getthrowinterval");
  RequiresNewerVersion(config.GetPatch().version);
  for (const ControlEntry& control : config.GetWindow().ctrls) config.FindCtrl(control.id);
  return 0;
}
