#pragma once
// The shell's request handler for its own app address ("<scheme>://localhost/…"): resolves the
// request against the asset provider and prepares HTML answers with the security policy.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell/context.hpp"
#include "platform/shell/scheme.hpp"

namespace kwenlo::shell {

// Texts a page puts where the shell is to write a fresh nonce of the script-src or style-src
// directive (as the value of a `nonce` attribute). Each is at least as long as the longest nonce
// (20 digits), so that a page's text is written in place, without a copy.
inline constexpr std::string_view kScriptNoncePlaceholder = "KWENLO_SCRIPT_NONCE_VALUE";
inline constexpr std::string_view kStyleNoncePlaceholder = "KWENLO_STYLE_NONCE_VALUE";

// Fills its argument with fresh random numbers, one per nonce of an answer.
using NonceSource = std::function<void(std::span<std::uint64_t>)>;

// Numbers from the operating system's random source, one system call each time.
void system_nonces(std::span<std::uint64_t> out);

// Numbers from the operating system's random source, drawn 256 at a time (2 KiB): a system
// call costs several microseconds on these machines, as much as decoding a page, and a page
// takes two or three numbers. Each number is handed out once. Thread-safe.
class BatchedSystemNonces {
 public:
  void operator()(std::span<std::uint64_t> out);

 private:
  std::mutex mutex_;
  std::array<std::uint64_t, 256> batch_{};
  std::size_t used_ = batch_.size();
};

// Every request is answered: paths that name no file get "/index.html" (404 only if the table
// lacks it). HTML answers carry the configured policy, extended by fresh nonces and the script
// hashes, in a "Content-Security-Policy" header; every answer has a "Content-Type".
//
// What does not change between answers of a page is learnt at its first answer and kept: the
// policy with every hash (about 17 KB), as a header template into which each answer only writes
// its nonces and what follows them, and whether the page's text is valid UTF-8. The provider's
// table never changes. Safe to use from several threads at once; `context` must outlive it.
class AppAddress {
 public:
  // Without a nonce source: a BatchedSystemNonces of its own.
  AppAddress(const AppContext& context, std::string_view scheme, NonceSource nonces = {});
  ~AppAddress();
  AppAddress(const AppAddress&) = delete;
  AppAddress& operator=(const AppAddress&) = delete;

  // `uri` is the whole request address.
  SchemeResponse answer(std::string_view uri) const;

  struct Policy;  // the policy of one page, with the places of its nonces

 private:
  // What the first answer of a page learnt of it.
  struct Page {
    std::size_t size = 0;  // of its decoded text
    bool valid_utf8 = false;
    bool script_nonces = false;
    bool style_nonces = false;
    std::shared_ptr<const Policy> policy;
  };

  SchemeResponse prepare_page(const std::string& key, std::vector<std::uint8_t> bytes) const;
  const Page* known_page(std::string_view key) const;  // none before the page's first answer
  std::shared_ptr<const Policy> make_policy(std::string_view key, bool script_nonces,
                                            bool style_nonces) const;

  const AppContext& context_;
  std::string prefix_;  // "<scheme>://localhost"
  NonceSource nonces_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, Page, std::less<>> pages_;
};

// One answer with a handler of its own (nothing kept between calls).
SchemeResponse answer_app_request(const AppContext& context, std::string_view scheme,
                                  std::string_view uri);

}  // namespace kwenlo::shell
