// Zip archives through the real extraction worker: the input is written as an archive in a
// folder of its own (by its length: whole, as a lone first volume, or cut in two volumes), a
// worker extracts it there as the window would start it, and the target waits for the
// worker's end. Nothing may appear outside that folder.
#include <chrono>
#include <thread>

#include <wx/app.h>
#include <wx/event.h>
#include <wx/thread.h>

#include "FuzzSupport.h"
#include "download/Thread.h"
#include "install/UncompressThread.h"

namespace {

class Sink : public wxEvtHandler {
 public:
  Sink() {
    for (int id : {ID_UNCOMPRESS_STATUS, ID_UNCOMPRESS_STOPPED, ID_UNCOMPRESS_COMPLETED}) {
      Bind(wxEVT_THREAD, &Sink::OnEvent, this, id);
    }
  }
  bool ended = false;

 private:
  void OnEvent(wxThreadEvent& event) {
    if (event.GetId() != ID_UNCOMPRESS_STATUS) ended = true;
  }
};

namespace fs = std::filesystem;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Start();
  const fs::path root = fuzz::ScratchFolder() / "run";
  const fs::path folder = root / "game";
  std::error_code error;
  fs::remove_all(root, error);
  fs::create_directories(folder);
  fs::path archive = folder / "data.zip";
  switch (size % 3) {
    case 0:
      fuzz::WriteFile(archive, data, size);
      break;
    case 1:
      archive += ".001";
      fuzz::WriteFile(archive, data, size);
      break;
    default:
      archive += ".001";
      fuzz::WriteFile(archive, data, size / 2);
      fuzz::WriteFile(folder / "data.zip.002", data + size / 2, size - size / 2);
      break;
  }

  Sink sink;
  Thread* slot = nullptr;
  wxCriticalSection lock;
  slot = new UncompressThread({wxString(archive.string())}, &sink, &slot, &lock, "S_UNCOMPRESSING");
  if (!Threader(&slot, &lock).Start()) {
    std::fprintf(stderr, "the extraction worker did not start\n");
    std::abort();
  }
  for (;;) {
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    wxLog::FlushActive();
    {
      wxCriticalSectionLocker locker(lock);
      if (slot == nullptr && sink.ended) break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  wxAppConsole::GetInstance()->ProcessPendingEvents();
  wxLog::FlushActive();

  for (const fs::path& parent : {root, fuzz::ScratchFolder()}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(parent)) {
      if (entry.path() != folder && entry.path() != root) {
        std::fprintf(stderr, "the extraction wrote outside its folder: %s\n", entry.path().c_str());
        std::abort();
      }
    }
  }
  fs::remove_all(root, error);
  return 0;
}
