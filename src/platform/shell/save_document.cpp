/*
 * Matches a page's save request to a configured file, then writes the text where the user chooses.
 * saveable_file checks name and size, and save_document opens the dialog and answers through
 * `reply` from its callback.
 */
#include "platform/shell/save_document.hpp"

#include <utility>

#include "util/atomic_file.hpp"
#include "util/cat.hpp"
#include "util/diag.hpp"
#include "util/json.hpp"

namespace kavo::platform::shell {

using util::cat;

std::expected<const SaveableFile*, std::string> saveable_file(std::span<const SaveableFile> files,
                                                              std::string_view name, std::size_t bytes) {
  for (const auto& f : files) {
    if (f.name != name) continue;
    // The first entry with this name decides, so an oversized text fails without looking at later
    // entries.
    if (bytes > f.max_bytes) return std::unexpected(cat(name, " is larger than ", f.max_bytes, " bytes"));
    return &f;
  }
  return std::unexpected(cat("no document named ", name, " can be saved"));
}

void save_document(App& app, const SaveableFile& file, std::string title, std::string text, Reply reply) {
  // "notes.txt" gives the extension "txt"; a name without a dot, or ending in one, gives an empty
  // string, which is dropped below.
  const auto dot = file.name.rfind('.');
  FileFilter filter{.label = file.name,
                    .extensions = {dot == std::string::npos ? std::string() : file.name.substr(dot + 1)},
                    .mime_type = file.mime_type};
  if (filter.extensions.front().empty()) filter.extensions.clear();
  app.pick_save_path(std::move(title), file.name, {std::move(filter)},
                     [text = std::move(text), reply = std::move(reply)](std::optional<std::filesystem::path> path) {
                       if (!path) return reply(Json(nullptr));
                       if (auto saved = util::save_atomic(*path, text); !saved) {
                         util::diag(cat("[save] cannot write ", path->string(), ": ", saved.error()));
                         return reply(std::unexpected(saved.error()));
                       }
                       reply(Json(path->string()));
                     });
}

}  // namespace kavo::platform::shell
