/*
 * Each step of the constructor runs once per object. The destructor undoes only libcurl's
 * initialisation; the other registrations stay for the life of the process.
 */
#include "app/Libraries.h"

#include <clocale>

#include <curl/curl.h>
#include <wx/filesys.h>
#include <wx/fs_inet.h>
#include <wx/image.h>

Libraries::Libraries() {
  std::setlocale(LC_CTYPE, "");
  wxInitAllImageHandlers();
  wxFileSystem::AddHandler(new wxInternetFSHandler);
  curl_global_init(CURL_GLOBAL_ALL);
  SetUpSystem();
}

Libraries::~Libraries() { curl_global_cleanup(); }
