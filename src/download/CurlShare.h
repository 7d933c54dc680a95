// One libcurl share object for the process: the connection cache, the DNS cache and the TLS
// session cache of the size queries and the ranged downloads, so that a list of files costs
// one connection instead of one per request.
//
// Threads: the caches are locked, so any thread may attach a handle. Connections themselves
// are used by one thread at a time here: the download thread sizes its list and then fetches
// it, and is the only user while it runs.
#pragma once

#include <curl/curl.h>

namespace lf {

// Makes `accessor` use the shared caches. Returns libcurl's result of the setopt.
CURLcode AttachSharedCaches(CURL* accessor);

}  // namespace lf
