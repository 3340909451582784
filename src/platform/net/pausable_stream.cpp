/*
 * Wraps a GIOStream so that reading from it can be switched off. KwenloPausableInput first reads
 * bytes held in its state, then reads from the base input stream. It also implements the pollable
 * interface and reports nothing readable while paused. Each source it hands out is a pollable
 * source whose child is a source of the base stream; set_paused removes those children on pausing
 * and attaches fresh ones on resuming. KwenloPausableStream pairs this input with the base's own
 * output stream and passes closing through to the base.
 */
#include "platform/net/pausable_stream.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

// GObject types of our own, declared the C way: GLib's type system wants plain structs.
struct KwenloPausableInputState {
  std::string pending;  // read before the base stream
  // Every source handed out, with the base stream's source that wakes it while not paused.
  std::vector<std::pair<GSource*, GSource*>> sources;
};
struct KwenloPausableInput {
  GInputStream parent;
  GInputStream* base;
  gboolean paused;
  KwenloPausableInputState* state;  // owned; GLib makes the struct, not its C++ members
};
struct KwenloPausableInputClass {
  GInputStreamClass parent_class;
};

struct KwenloPausableStream {
  GIOStream parent;
  GIOStream* base;
  KwenloPausableInput* input;
};
struct KwenloPausableStreamClass {
  GIOStreamClass parent_class;
};

namespace {

void pollable_iface_init(GPollableInputStreamInterface* iface);

}  // namespace

G_DEFINE_TYPE_WITH_CODE(KwenloPausableInput, kwenlo_pausable_input, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, pollable_iface_init))
G_DEFINE_TYPE(KwenloPausableStream, kwenlo_pausable_stream, G_TYPE_IO_STREAM)

namespace {

KwenloPausableInput* input_of(gpointer object) {
  return reinterpret_cast<KwenloPausableInput*>(object);
}
KwenloPausableStream* stream_of(gpointer object) {
  return reinterpret_cast<KwenloPausableStream*>(object);
}

// Copies at most count bytes from the front of pending and removes them. With 10 pending and count
// 4, 4 are returned and 6 stay for the next read.
gssize take_pending(KwenloPausableInput* self, void* buffer, gsize count) {
  const gsize n = std::min<gsize>(count, self->state->pending.size());
  std::memcpy(buffer, self->state->pending.data(), n);
  self->state->pending.erase(0, n);
  return static_cast<gssize>(n);
}

// Sources that GLib has destroyed are of no further interest.
void prune_sources(KwenloPausableInput* self) {
  auto& sources = self->state->sources;
  for (auto it = sources.begin(); it != sources.end();) {
    // A destroyed source is dropped together with the references held on it and its child here;
    // the child entry is null while paused.
    if (g_source_is_destroyed(it->first)) {
      if (it->second != nullptr) g_source_unref(it->second);
      g_source_unref(it->first);
      it = sources.erase(it);
    } else {
      ++it;
    }
  }
}

GSource* base_source(KwenloPausableInput* self) {
  return g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(self->base), nullptr);
}

// Blocking read: pending bytes come first, and a read larger than them returns only the pending
// part. The pause is not consulted here.
gssize input_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                  GError** error) {
  auto* self = input_of(stream);
  if (!self->state->pending.empty()) return take_pending(self, buffer, count);
  return g_input_stream_read(self->base, buffer, count, cancellable, error);
}

gboolean input_close(GInputStream*, GCancellable*, GError**) {
  return TRUE;  // the connection closes with the stream that owns it
}

gboolean input_can_poll(GPollableInputStream*) {
  return TRUE;
}

// While paused nothing is readable, even with bytes pending, so a reader that polls waits instead
// of reading.
gboolean input_is_readable(GPollableInputStream* stream) {
  auto* self = input_of(stream);
  if (self->paused) return FALSE;
  return !self->state->pending.empty() ||
         g_pollable_input_stream_is_readable(G_POLLABLE_INPUT_STREAM(self->base));
}

GSource* input_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
  auto* self = input_of(stream);
  prune_sources(self);
  GSource* child = self->paused ? nullptr : base_source(self);
  GSource* source = g_pollable_source_new_full(stream, child, cancellable);
  // The base source cannot see pending bytes, so a ready time of zero makes the new source fire at
  // once and let them be read.
  if (!self->paused && !self->state->pending.empty()) g_source_set_ready_time(source, 0);
  // The list keeps its own reference to the source and to child. prune_sources, set_paused or
  // finalize drops them.
  self->state->sources.emplace_back(g_source_ref(source), child);  // the parent holds its child
  return source;
}

gssize input_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count,
                              GError** error) {
  auto* self = input_of(stream);
  // WOULD_BLOCK tells the reader to wait on a source. That source has no child while paused, so it
  // stays asleep until set_paused resumes it.
  if (self->paused) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "reading is paused");
    return -1;
  }
  if (!self->state->pending.empty()) return take_pending(self, buffer, count);
  return g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(self->base), buffer,
                                                  count, nullptr, error);
}

void pollable_iface_init(GPollableInputStreamInterface* iface) {
  iface->can_poll = input_can_poll;
  iface->is_readable = input_is_readable;
  iface->create_source = input_create_source;
  iface->read_nonblocking = input_read_nonblocking;
}

void set_paused(KwenloPausableInput* self, bool paused) {
  // Calling with the current state does nothing, so the ready-time wake-up below happens only on a
  // real resume.
  if (self->paused == static_cast<gboolean>(paused)) return;
  self->paused = paused;
  prune_sources(self);
  for (auto& [source, child] : self->state->sources) {
    if (paused && child != nullptr) {
      // Removing the child stops the base stream's readiness from waking the parent; the unref
      // drops the reference the list held.
      g_source_remove_child_source(source, child);
      g_source_unref(child);
      child = nullptr;
    } else if (!paused && child == nullptr) {
      child = base_source(self);
      // A child only wakes its parent, but GLib dispatches it too: it needs a callback.
      g_source_set_dummy_callback(child);
      g_source_add_child_source(source, child);
      // Whatever waits (in the kernel, in TLS) is read at once.
      g_source_set_ready_time(source, 0);
    }
  }
}

GInputStream* stream_input(GIOStream* stream) {
  return G_INPUT_STREAM(stream_of(stream)->input);
}

GOutputStream* stream_output(GIOStream* stream) {
  return g_io_stream_get_output_stream(stream_of(stream)->base);
}

gboolean stream_close(GIOStream* stream, GCancellable* cancellable, GError** error) {
  return g_io_stream_close(stream_of(stream)->base, cancellable, error);
}

// The base's close is wrapped in a GTask on this stream. The caller's callback then gets a result
// whose source object is this stream, and stream_close_finish can read it back. The lambda drops
// the task's reference after returning the result.
void stream_close_async(GIOStream* stream, int priority, GCancellable* cancellable,
                        GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(stream, cancellable, callback, data);
  g_io_stream_close_async(
      stream_of(stream)->base, priority, cancellable,
      [](GObject* base, GAsyncResult* result, gpointer task) {
        GError* error = nullptr;
        if (g_io_stream_close_finish(G_IO_STREAM(base), result, &error)) {
          g_task_return_boolean(G_TASK(task), TRUE);
        } else {
          g_task_return_error(G_TASK(task), error);
        }
        g_object_unref(task);
      },
      task);
}

gboolean stream_close_finish(GIOStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_boolean(G_TASK(result), error);
}

}  // namespace

static void kwenlo_pausable_input_init(KwenloPausableInput* self) {
  self->state = std::make_unique<KwenloPausableInputState>().release();
}

// Drops the references held for each listed source and child. state is deleted when this function
// returns, after the parent class has finalized.
static void kwenlo_pausable_input_finalize(GObject* object) {
  auto* self = input_of(object);
  for (auto& [source, child] : self->state->sources) {
    if (child != nullptr) g_source_unref(child);
    g_source_unref(source);
  }
  std::unique_ptr<KwenloPausableInputState> state(self->state);
  g_clear_object(&self->base);
  G_OBJECT_CLASS(kwenlo_pausable_input_parent_class)->finalize(object);
}

static void kwenlo_pausable_input_class_init(KwenloPausableInputClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = kwenlo_pausable_input_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = input_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = input_close;
}

static void kwenlo_pausable_stream_init(KwenloPausableStream*) {}

static void kwenlo_pausable_stream_finalize(GObject* object) {
  auto* self = stream_of(object);
  g_clear_object(&self->input);
  g_clear_object(&self->base);
  G_OBJECT_CLASS(kwenlo_pausable_stream_parent_class)->finalize(object);
}

static void kwenlo_pausable_stream_class_init(KwenloPausableStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = kwenlo_pausable_stream_finalize;
  auto* io = G_IO_STREAM_CLASS(klass);
  io->get_input_stream = stream_input;
  io->get_output_stream = stream_output;
  io->close_fn = stream_close;
  io->close_async = stream_close_async;
  io->close_finish = stream_close_finish;
}

namespace kwenlo::net {

// input holds a reference on base's input stream, and stream holds one on base itself. stream owns
// input through the reference g_object_new returned, which its finalize drops. The result starts
// unpaused.
GIOStream* pausable_stream_new(GIOStream* base, std::string already_read) {
  auto* input = input_of(g_object_new(kwenlo_pausable_input_get_type(), nullptr));
  input->base = G_INPUT_STREAM(g_object_ref(g_io_stream_get_input_stream(base)));
  input->state->pending = std::move(already_read);
  auto* stream = stream_of(g_object_new(kwenlo_pausable_stream_get_type(), nullptr));
  stream->base = G_IO_STREAM(g_object_ref(base));
  stream->input = input;
  return G_IO_STREAM(stream);
}

// stream must come from pausable_stream_new: it is cast without a type check.
void pausable_stream_set_paused(GIOStream* stream, bool paused) {
  set_paused(stream_of(stream)->input, paused);
}

}  // namespace kwenlo::net
