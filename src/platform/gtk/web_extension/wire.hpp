#pragma once
// What the host and its web-process extension say to each other about a response channel's
// bytes. The extension gives local frames a function under `kTakeBytesFunction`; a call sends
// `kBytesMessage` with ("frame address", "token") to the view. The host answers under the same
// name with the length ("t") and, unless empty, one sealed memory file holding the bytes, or
// under `kBytesRefused` with the text the page's promise is rejected with. The extension's
// initialization data is the list of local origins ("as").
namespace kwenlo::gtk::wire {

inline constexpr const char* kBytesMessage = "kwenlo-channel-bytes";
inline constexpr const char* kBytesRefused = "kwenlo-channel-bytes-refused";
inline constexpr const char* kTakeBytesFunction = "__kwenloTakeBytes";

// Calls. The extension gives local frames a function under `kCallFunction`: (text, answer),
// where text is one call as the page writes it, "id\ncall JSON". A call sends `kCallMessage`
// with ("frame address", text as bytes) to the view; the host answers under the same name with
// the answer text as bytes ("id\n1..." or "id\n0..."), or under `kCallRefused` with the text
// the call fails with when the message could not be read at all. The extension hands the answer
// text to `answer`.
//
// A call with byte arguments, made through `kCallBytesFunction` (text, answer, runs), sends
// `kCallBytesMessage` with ("frame address", text as bytes,
// the length of each run of bytes) and, unless every run is empty, one sealed memory file that
// holds the runs back to back; the text marks each byte argument with its run's index. It is
// answered as `kCallMessage` is.
//
// A call whose text is long, made through `kCallLongFunction` (id, call JSON, answer), sends
// `kCallLongMessage` with ("frame address", the text's length "t") and one memory file, sealed
// against shrinking, that holds the text from its start. The host answers as for `kCallMessage`,
// or, with a long answer, under `kCallLongMessage` with the answer's length ("t") after writing
// the answer into the same file from its start (making the file longer if it must).
inline constexpr const char* kCallMessage = "kwenlo-call";
inline constexpr const char* kCallBytesMessage = "kwenlo-call-bytes";
inline constexpr const char* kCallRefused = "kwenlo-call-refused";
inline constexpr const char* kCallFunction = "__kwenloCall";
inline constexpr const char* kCallBytesFunction = "__kwenloCallBytes";
inline constexpr const char* kCallLongMessage = "kwenlo-call-long";
inline constexpr const char* kCallLongFunction = "__kwenloCallLong";

}  // namespace kwenlo::gtk::wire
