#include "repo/download.h"

#include <curl/curl.h>

#include "util/error.h"

namespace kelpforge::repo {

void initNetwork() {
  CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) {
    throw util::FatalError(std::string("cannot initialise TLS: ") + curl_easy_strerror(code));
  }
}

}  // namespace kelpforge::repo
