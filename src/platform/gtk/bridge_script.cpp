#include "platform/gtk/bridge_script.hpp"

#include "platform/shell/bridge_protocol.hpp"
#include "util/cat.hpp"

namespace kavo::platform::gtk {

using namespace shell;  // the bridge rules

using util::cat;

namespace {

// "@TOKEN@" is replaced by the window's token (hex digits only), "@FILE_ORIGIN@" by
// the origin of the scoped file scheme.
constexpr std::string_view kBridge = R"JS((() => {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__KAVO_SHELL__")) return;
  const token = "@TOKEN@";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kavo;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const seed = new Uint32Array(2);
  crypto.getRandomValues(seed);
  const page = seed[0].toString(36) + "-" + seed[1].toString(36);
  let nextCall = 0;
  const pending = new Map();
  const listeners = new Map();
  const subscriptions = new Map();

  const errorText = (e) => (typeof e === "string" ? e : e && typeof e.message === "string" ? e.message : String(e));

  // Token and id go before the JSON body, so the shell can answer a body it refuses.
  function send(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = page + "." + ++nextCall;
      let body;
      try {
        body = stringify({ cmd: String(cmd), args: args === undefined || args === null ? {} : args });
      } catch (e) {
        reject("invalid args for command " + cmd + ": " + errorText(e));
        return;
      }
      pending.set(id, { resolve, reject });
      try {
        post(token + "\n" + id + "\n" + body);
      } catch (e) {
        pending.delete(id);
        reject(errorText(e));
      }
    });
  }

  function subscribe(event) {
    let ready = subscriptions.get(event);
    if (!ready) {
      ready = send("plugin:event|listen", { event }).then(() => undefined);
      subscriptions.set(event, ready);
      ready.catch(() => {
        if (subscriptions.get(event) === ready) subscriptions.delete(event);
      });
    }
    return ready;
  }

  function drop(event, entry) {
    if (!entry.active) return;
    entry.active = false;
    const list = listeners.get(event);
    if (!list) return;
    const at = list.indexOf(entry);
    if (at >= 0) list.splice(at, 1);
    if (list.length === 0) {
      listeners.delete(event);
      if (subscriptions.has(event)) {
        subscriptions.delete(event);
        send("plugin:event|unlisten", { event }).catch(() => {});
      }
    }
  }

  function deliverEvent(event, payload, label) {
    const list = listeners.get(event);
    if (!list) return;
    const message = label === null || label === undefined ? { event, payload } : { event, payload, windowLabel: label };
    for (const entry of list.slice()) {
      if (!entry.active) continue;
      try {
        entry.handler(message);
      } catch (e) {
        console.error("[shell] event handler of " + event + " failed:", e);
      }
    }
  }

  function settle(id, ok, value) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value === undefined ? null : value);
    else call.reject(String(value));
  }

  // The shell hands over its answers and events as one JSON array text per batch:
  // ["resolve", id, value], ["reject", id, error], ["event", name, payload, label].
  const ipc = Object.freeze({
    deliver(text) {
      let batch;
      try {
        batch = JSON.parse(text);
      } catch (e) {
        console.error("[shell] unreadable delivery:", e);
        return;
      }
      if (!Array.isArray(batch)) return;
      for (const m of batch) {
        try {
          if (m[0] === "resolve") settle(m[1], true, m[2]);
          else if (m[0] === "reject") settle(m[1], false, m[2]);
          else if (m[0] === "event") deliverEvent(m[1], m[2] === undefined ? null : m[2], m[3]);
        } catch (e) {
          console.error(e);
        }
      }
    },
  });

  const bridge = Object.freeze({
    invoke(cmd, args) {
      return send(cmd, args);
    },
    async listen(event, handler) {
      if (typeof handler !== "function") throw "listen needs a handler function";
      event = String(event);
      const entry = { handler, active: true };
      let list = listeners.get(event);
      if (!list) listeners.set(event, (list = []));
      list.push(entry);
      try {
        await subscribe(event);
      } catch (e) {
        drop(event, entry);
        throw errorText(e);
      }
      return () => drop(event, entry);
    },
    async emit(event, payload) {
      await send("plugin:event|emit", { event: String(event), payload: payload === undefined ? null : payload });
    },
    async emitTo(label, event, payload) {
      await send("plugin:event|emit_to", {
        label: String(label),
        event: String(event),
        payload: payload === undefined ? null : payload,
      });
    },
    // The address under which the shell serves an absolute local file of the file scopes.
    convertFileSrc(path) {
      return "@FILE_ORIGIN@" + String(path).split("/").map(encodeURIComponent).join("/");
    },
  });

  Object.defineProperty(window, "__KAVO_SHELL_IPC__", { value: ipc });
  Object.defineProperty(window, "__KAVO_SHELL__", { value: bridge, enumerable: true });
})();
)JS";

constexpr std::string_view kDelivery = "window.__KAVO_SHELL_IPC__&&window.__KAVO_SHELL_IPC__.deliver(messages);";

}  // namespace

std::string_view delivery_body() { return kDelivery; }

std::string bridge_script(std::string_view token) {
  std::string script(kBridge);
  const auto fill = [&](std::string_view placeholder, std::string_view value) {
    script.replace(script.find(placeholder), placeholder.size(), value);
  };
  fill("@TOKEN@", token);
  fill("@FILE_ORIGIN@", cat(kFileScheme, "://localhost"));
  return script;
}

}  // namespace kavo::platform::gtk
