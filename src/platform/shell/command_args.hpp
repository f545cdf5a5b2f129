// Parameters of a command handler: arguments read by key from the call's body,
// managed state fetched from the application, and the wrappers that read them
// in declaration order before the handler runs.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/shell/command_call.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/runtime.hpp"
#include "util/json.hpp"

namespace kavo::platform::shell {

// What a handler's parameters are read from.
struct CallInput {
  std::string_view command;
  const CommandBody& body;
  App& app;
};

// The error texts of argument and state reading.
std::string missing_key_error(std::string_view command, std::string_view key);
std::string invalid_arg_error(std::string_view command, std::string_view key, std::string_view detail);
std::string bytes_body_error(std::string_view command, std::string_view key);
std::string state_missing_error(std::string_view command, std::string_view key);

// The member `key` of the argument object; nullptr when it is missing (or the body is
// not an object). A bytes body answers the bytes error.
std::expected<const Json*, std::string> find_arg(const CallInput& in, std::string_view key);

// A required argument read by `reader` (Json -> expected<T, detail>).
template <class T, class Reader>
struct Arg {
  using value_type = T;
  std::string_view key;
  Reader reader;

  std::expected<T, std::string> read(const CallInput& in) const {
    auto found = find_arg(in, key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found == nullptr) return std::unexpected(missing_key_error(in.command, key));
    auto value = reader(**found);
    if (!value) return std::unexpected(invalid_arg_error(in.command, key, value.error()));
    return std::move(*value);
  }
};

// An optional argument: a missing key or JSON null is no value.
template <class T, class Reader>
struct OptArg {
  using value_type = std::optional<T>;
  std::string_view key;
  Reader reader;

  std::expected<std::optional<T>, std::string> read(const CallInput& in) const {
    auto found = find_arg(in, key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found == nullptr || (*found)->is_null()) return std::optional<T>{};
    auto value = reader(**found);
    if (!value) return std::unexpected(invalid_arg_error(in.command, key, value.error()));
    return std::optional<T>(std::move(*value));
  }
};

// A managed state registered by the setup hook; `key` only names it in the error.
template <class T>
struct StateParam {
  using value_type = std::shared_ptr<T>;
  std::string_view key;

  std::expected<std::shared_ptr<T>, std::string> read(const CallInput& in) const {
    auto value = in.app.states().template get<T>();
    if (!value) return std::unexpected(state_missing_error(in.command, key));
    return value;
  }
};

namespace detail {
template <class Reader>
using read_value_t = typename std::invoke_result_t<const Reader&, const Json&>::value_type;

inline std::expected<Json, std::string> read_any(const Json& v) { return v; }
}  // namespace detail

// Parameter builders.
template <class Reader>
auto arg(std::string_view key, Reader reader) {
  return Arg<detail::read_value_t<Reader>, Reader>{key, std::move(reader)};
}
template <class T, class Reader>
auto opt(Arg<T, Reader> a) {
  return OptArg<T, Reader>{a.key, std::move(a.reader)};
}
template <class T>
StateParam<T> state(std::string_view key) {
  return {key};
}
inline auto text(std::string_view key) { return arg(key, &util::read_string); }
inline auto boolean(std::string_view key) { return arg(key, &util::read_bool); }
inline auto number(std::string_view key) { return arg(key, &util::read_f64); }
inline auto i32(std::string_view key) { return arg(key, &util::read_i32); }
inline auto i64(std::string_view key) { return arg(key, &util::read_i64); }
inline auto u32(std::string_view key) { return arg(key, &util::read_u32); }
inline auto u64(std::string_view key) { return arg(key, &util::read_u64); }
inline auto json(std::string_view key) { return arg(key, &detail::read_any); }

// Reads every parameter in order; the first failure is the answer.
template <class... P>
std::expected<std::tuple<typename P::value_type...>, std::string> read_params(const CallInput& in,
                                                                             const std::tuple<P...>& params) {
  return [&]<std::size_t... I>(std::index_sequence<I...>)
             -> std::expected<std::tuple<typename P::value_type...>, std::string> {
    std::tuple<std::optional<typename P::value_type>...> values;
    std::string error;
    const bool ok = ([&] {
      auto r = std::get<I>(params).read(in);
      if (!r) {
        error = std::move(r.error());
        return false;
      }
      std::get<I>(values).emplace(std::move(*r));
      return true;
    }() && ...);
    if (!ok) return std::unexpected(std::move(error));
    return std::tuple<typename P::value_type...>(std::move(*std::get<I>(values))...);
  }(std::index_sequence_for<P...>{});
}

namespace detail {
template <class T>
struct is_task : std::false_type {};
template <class T, class E>
struct is_task<boost::asio::awaitable<T, E>> : std::true_type {};

// A handler's answer as a command result: a result as is, nothing as null.
inline CommandResult to_result(CommandResult r) { return r; }
inline CommandResult to_result(std::expected<void, std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return Json(nullptr);
}

// A sync handler's answer: the above, or a deferred one as is.
inline SyncAnswer to_answer(CommandResult r) { return r; }
inline SyncAnswer to_answer(std::expected<void, std::string> r) { return to_result(std::move(r)); }
inline SyncAnswer to_answer(Deferred d) { return d; }
inline SyncAnswer to_answer(SyncAnswer a) { return a; }
}  // namespace detail

// Reads the parameters and runs `fn(app, values...)` inline.
template <class Fn, class... P>
SyncAnswer invoke_sync(const Fn& fn, const std::tuple<P...>& params, const CallInput& in) {
  auto values = read_params(in, params);
  if (!values) return CommandResult(std::unexpected(std::move(values.error())));
  return detail::to_answer(
      std::apply([&](auto&&... v) { return fn(in.app, std::move(v)...); }, std::move(*values)));
}

// The same as a task; `fn` may itself be a task that waits.
template <class Fn, class... P>
runtime::Task<CommandResult> invoke_async(Fn fn, std::tuple<P...> params, App& app, std::string command,
                                          CommandBody body) {
  const CallInput in{command, body, app};
  auto values = read_params(in, params);
  if (!values) co_return std::unexpected(std::move(values.error()));
  using Out = decltype(std::apply([&](auto&&... v) { return fn(app, std::move(v)...); }, std::move(*values)));
  if constexpr (detail::is_task<Out>::value) {
    co_return detail::to_result(
        co_await std::apply([&](auto&&... v) { return fn(app, std::move(v)...); }, std::move(*values)));
  } else {
    co_return detail::to_result(std::apply([&](auto&&... v) { return fn(app, std::move(v)...); }, std::move(*values)));
  }
}

}  // namespace kavo::platform::shell
