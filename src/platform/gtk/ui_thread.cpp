#include "platform/gtk/ui_thread.hpp"

#include <glib.h>

namespace kavo::platform::gtk {

namespace {

struct Posted {
  std::function<void()> fn;
  std::shared_ptr<std::atomic<bool>> stopped;
};

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  if (!posted->stopped->load()) posted->fn();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

}  // namespace

UiThread::UiThread() : thread_(std::this_thread::get_id()) {}

void UiThread::post(std::function<void()> fn) {
  if (stopped()) return;
  // An idle source on the default context: unlike g_main_context_invoke it never
  // runs inline, even on the thread that owns the context.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_posted, new Posted{std::move(fn), stopped_}, free_posted);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace kavo::platform::gtk
