/*
 * Defines a GInputStream type that reads a file at a running offset, with its asynchronous reads
 * paced by the webview's FlowGate. read_later wraps each read in a GTask and queues it on the
 * gate. Once the gate runs it, read_in_thread reads on a GLib worker thread, and read_finish
 * reports the bytes it got back to the gate. The stream owns its StreamState and deletes it in
 * finalize. The synchronous read_fn reads directly and never waits on the gate.
 */
#include "platform/gtk/file_stream.hpp"

#include <algorithm>
#include <span>

namespace kwenlo::gtk {
namespace {

// The shared pointers keep the file, the gate and `hold` alive exactly as long as the stream.
struct StreamState {
  std::shared_ptr<const fs::ReadFile> file;
  std::shared_ptr<FlowGate> gate;
  std::shared_ptr<const void> hold;
  // Advanced by one read at a time: GIO lets a stream have one operation pending.
  std::uint64_t offset = 0;
};

struct Piece {
  // The destination and size of one asynchronous read, carried as the task's data to the worker
  // thread.
  void* buffer;
  gsize count;
};

}  // namespace
}  // namespace kwenlo::gtk

G_BEGIN_DECLS
#define KWENLO_TYPE_PACED_FILE_STREAM (kwenlo_paced_file_stream_get_type())
G_DECLARE_FINAL_TYPE(KwenloPacedFileStream, kwenlo_paced_file_stream, KWENLO, PACED_FILE_STREAM,
                     GInputStream)
G_END_DECLS

struct _KwenloPacedFileStream {
  GInputStream parent;
  kwenlo::gtk::StreamState* state;  // owned: made with the stream, released in finalize
};

G_DEFINE_TYPE(KwenloPacedFileStream, kwenlo_paced_file_stream, G_TYPE_INPUT_STREAM)

namespace kwenlo::gtk {
namespace {

StreamState& state_of(gpointer stream) {
  return *KWENLO_PACED_FILE_STREAM(stream)->state;
}

// Reads the next piece, never past the length the answer announced.
gssize read_piece(StreamState& state, void* buffer, gsize count, GError** error) {
  // The min clamps an offset past the end to zero bytes left. For example, with size 10 and offset
  // 12, left is 0; with count 4096 and 1000 bytes left, 1000 are read.
  const std::uint64_t left = state.file->size() - std::min(state.offset, state.file->size());
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
  auto got =
      state.file->read_at(state.offset, std::span(static_cast<std::uint8_t*>(buffer), wanted));
  if (!got) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, got.error().c_str());
    return -1;
  }
  // The offset moves by what read_at returned, which may be less than `wanted`.
  state.offset += *got;
  return static_cast<gssize>(*got);
}

gssize read_now(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  return read_piece(state_of(stream), buffer, count, error);
}

void read_in_thread(GTask* task, gpointer stream, gpointer data, GCancellable*) {
  // If the read was cancelled before the worker thread ran, no bytes are read and the offset stays
  // as it was.
  if (g_task_return_error_if_cancelled(task)) return;
  const auto& piece = *static_cast<Piece*>(data);
  GError* error = nullptr;
  const gssize got = read_piece(state_of(stream), piece.buffer, piece.count, &error);
  if (got < 0) {
    g_task_return_error(task, error);
  } else {
    g_task_return_int(task, got);
  }
}

void read_later(GInputStream* stream, void* buffer, gsize count, int priority,
                GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  // adopt takes over the reference from g_task_new. The lambda keeps the task until the gate runs
  // it, now or later.
  auto task = GRef<GTask>::adopt(g_task_new(stream, cancellable, callback, data));
  g_task_set_priority(task.get(), priority);
  // The Piece is deleted along with the task's data.
  g_task_set_task_data(task.get(), std::make_unique<Piece>(Piece{buffer, count}).release(),
                       [](gpointer held) { std::unique_ptr<Piece>(static_cast<Piece*>(held)); });
  state_of(stream).gate->when_open(
      [task = std::move(task)] { g_task_run_in_thread(task.get(), read_in_thread); });
}

gssize read_finish(GInputStream* stream, GAsyncResult* result, GError** error) {
  const gssize got = g_task_propagate_int(G_TASK(result), error);
  // Only a positive count is reported to the gate; an error or end of file hands nothing over.
  if (got > 0) state_of(stream).gate->handed(static_cast<std::uint64_t>(got));
  return got;
}

void finalize(GObject* object) {
  // The pointer is nulled before the state is deleted, then the parent's finalize runs.
  std::unique_ptr<StreamState>(std::exchange(KWENLO_PACED_FILE_STREAM(object)->state, nullptr));
  G_OBJECT_CLASS(kwenlo_paced_file_stream_parent_class)->finalize(object);
}

}  // namespace

GRef<GInputStream> paced_file_stream(std::shared_ptr<const fs::ReadFile> file,
                                     std::shared_ptr<FlowGate> gate,
                                     std::shared_ptr<const void> hold) {
  // g_object_new returns a reference the caller owns, so it is adopted, not taken.
  auto stream = GRef<GInputStream>::adopt(
      G_INPUT_STREAM(g_object_new(KWENLO_TYPE_PACED_FILE_STREAM, nullptr)));
  KWENLO_PACED_FILE_STREAM(stream.get())->state =
      std::make_unique<StreamState>(StreamState{std::move(file), std::move(gate), std::move(hold)})
          .release();
  return stream;
}

}  // namespace kwenlo::gtk

static void kwenlo_paced_file_stream_class_init(KwenloPacedFileStreamClass* type) {
  G_OBJECT_CLASS(type)->finalize = kwenlo::gtk::finalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(type);
  // Synchronous reads bypass the gate, so neither waiting nor handed() applies to them.
  input->read_fn = kwenlo::gtk::read_now;
  input->read_async = kwenlo::gtk::read_later;
  input->read_finish = kwenlo::gtk::read_finish;
}

static void kwenlo_paced_file_stream_init(KwenloPacedFileStream* stream) {
  stream->state = nullptr;
}
