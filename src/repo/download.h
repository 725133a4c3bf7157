#pragma once

#include <string>

namespace kelpforge::repo {

// Once per process, before any other thread or download exists.
void initNetwork();

// GETs `url` over HTTP/1.1 (TLS verified against the system's CA store, or
// $SSL_CERT_FILE / $SSL_CERT_DIR) and streams the body into
// `destination`.part, renamed over `destination` only when complete. Every
// failure of the request is "fetching <url> failed: <reason>", with the
// .part removed and any older destination untouched.
// With `showProgress`, one self-updating line on standard error (meant for
// a terminal) follows the transfer and is erased when it ends.
void download(const std::string& url, const std::string& destination, bool showProgress = false);

}  // namespace kelpforge::repo
