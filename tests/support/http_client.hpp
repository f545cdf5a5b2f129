// Plain HTTP + JSON to a local server (a WebDriver, a test server): free ports, a
// connection probe and one request per fresh connection with a bounded wait.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "util/json.hpp"

namespace kavo::test {

using namespace std::chrono_literals;

// A port of 127.0.0.1 that was free a moment ago.
int free_port();

// Whether something listens on 127.0.0.1:`port`.
bool accepts_connections(int port);

using util::Json;

struct HttpAnswer {
  int status = 0;
  Json body;         // discarded (a JSON parse error) when the body is not JSON
  std::string text;  // the body as it came
};

// One request to 127.0.0.1:`port` over a fresh connection; nullopt when the server cannot
// be reached or gives no whole answer within `timeout`; `headers` go with the request.
std::optional<HttpAnswer> http(int port, const std::string& method, const std::string& path, const Json* body,
                               std::chrono::seconds timeout = 120s,
                               const std::map<std::string, std::string>& headers = {});

}  // namespace kavo::test
