#include "app/Libraries.h"

#include <clocale>
#include <csignal>

#include <curl/curl.h>
#include <wx/filesys.h>
#include <wx/fs_inet.h>
#include <wx/image.h>

Libraries::Libraries() {
  std::setlocale(LC_CTYPE, "");
  wxInitAllImageHandlers();
  wxFileSystem::AddHandler(new wxInternetFSHandler);
  curl_global_init(CURL_GLOBAL_ALL);
  // A file-size limit then fails the write like a full disk, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
}

Libraries::~Libraries() { curl_global_cleanup(); }
