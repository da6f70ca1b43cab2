/*
 * Sends each box to the responder if one is set, else to the presenter; with neither, the default
 * button answers and a line goes to the sink or standard error. The handlers are shared between
 * threads under one mutex.
 */
#include "platform/base/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {
std::mutex g_mutex;
MessageBoxHandler g_presenter;
MessageBoxHandler g_responder;
MessageBoxSink g_sink;
}  // namespace

int DefaultButtonResult(unsigned type) {
  const unsigned buttons = type & 0xF;
  // For kMbYesNo | kMbDefButton2, 0x104, the button set is 4 and the index 1, which picks kIdNo.
  const unsigned index = (type & 0xF00) >> 8;  // 0, 1 or 2
  auto pick = [index](std::initializer_list<int> ids) {
    const auto* first = ids.begin();
    // An index beyond the set falls back to the first button: kMbOkCancel with kMbDefButton3 gives
    // index 2 of 2, hence kIdOk.
    return index < ids.size() ? first[index] : first[0];
  };
  switch (buttons) {
    case kMbOkCancel:
      return pick({kIdOk, kIdCancel});
    case kMbAbortRetryIgnore:
      return pick({kIdAbort, kIdRetry, kIdIgnore});
    case kMbYesNoCancel:
      return pick({kIdYes, kIdNo, kIdCancel});
    case kMbYesNo:
      return pick({kIdYes, kIdNo});
    case kMbRetryCancel:
      return pick({kIdRetry, kIdCancel});
    default:
      return kIdOk;
  }
}

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned type) {
  MessageBoxHandler handler;
  {
    // Only the copy is made under the lock. The handler runs after its release, so it may open
    // another box or replace a handler without deadlocking.
    std::lock_guard lock(g_mutex);
    handler = g_responder ? g_responder : g_presenter;
  }
  const MessageBoxRequest request{text, caption, type};
  if (handler) return handler(request);

  const int answer = DefaultButtonResult(type);
  WriteUnattendedLine(caption + ": " + text + " (unattended, answered " + std::to_string(answer) + ")");
  return answer;
}

void WriteUnattendedLine(const std::string& line) {
  MessageBoxSink sink;
  {
    std::lock_guard lock(g_mutex);
    sink = g_sink;
  }
  if (sink)
    sink(line);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

void SetMessageBoxPresenter(MessageBoxHandler presenter) {
  std::lock_guard lock(g_mutex);
  g_presenter = std::move(presenter);
}

void SetUnattendedSink(MessageBoxSink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::move(sink);
}

void SetMessageBoxResponder(MessageBoxHandler responder) {
  std::lock_guard lock(g_mutex);
  g_responder = std::move(responder);
}

}  // namespace platform
