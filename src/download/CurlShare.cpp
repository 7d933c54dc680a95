#include "download/CurlShare.h"

#include <mutex>

namespace lf {

namespace {

class SharedCaches {
 public:
  SharedCaches() : share_(curl_share_init()) {
    if (!share_) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCaches::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCaches::Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  // Never cleaned up: the share must outlive every handle, and easy handles may still exist
  // while static objects are destroyed. It stays reachable, so no leak is reported.
  CURLSH* Get() const { return share_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedCaches*>(self)->MutexOf(data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedCaches*>(self)->MutexOf(data).unlock();
  }
  std::mutex& MutexOf(curl_lock_data data) {
    const int index = static_cast<int>(data);
    return mutexes_[index >= 0 && index < CURL_LOCK_DATA_LAST ? index : 0];
  }

  CURLSH* share_;
  std::mutex mutexes_[CURL_LOCK_DATA_LAST];
};

}  // namespace

CURLcode AttachSharedCaches(CURL* accessor) {
  static SharedCaches* caches = new SharedCaches();
  if (!caches->Get()) return CURLE_OK;  // no share: each handle keeps its own caches
  return curl_easy_setopt(accessor, CURLOPT_SHARE, caches->Get());
}

}  // namespace lf
