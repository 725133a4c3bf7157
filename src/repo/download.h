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
void download(const std::string& url, const std::string& destination);

}  // namespace kelpforge::repo
