// The update manifest the endpoint publishes (JSON):
//   {"version": "1.4.0", "notes": "text or null", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../kavomate-1.4.0.tar", "signature": "<base64>"}}}
// "notes" and "pub_date" may be absent; other keys are ignored. The package is a tar
// archive of the install folder; "signature" is the base64 text of its minisign signature file,
// whose trusted comment holds a "version:<version>" field.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "features/updater/app_version.hpp"

namespace kavo::updater {

// The platform key of this build's packages.
inline constexpr std::string_view kUpdateTarget = "linux-x86_64";

struct UpdateManifest {
  std::string version;  // as published
  AppVersion parsed;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // http or https
  std::string signature;  // not empty
};

// Reads the manifest for `target`; errors begin with "update manifest: ".
std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text,
                                                                 std::string_view target = kUpdateTarget);

}  // namespace kavo::updater
