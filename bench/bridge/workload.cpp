/*
 * Builds the benchmark page as one HTML string, with the caller's call_js pasted verbatim ahead of
 * the script. The script warms up with 300 pings, then runs the marked sequential pings and the
 * in-flight lanes at widths 8 and 64, each width unmeasured first and then measured. Next come the
 * marked 1 MiB echoes and, when with_channel is set, five 50 MiB channel transfers. The figures go
 * out in a final report call, or in an error report if any step throws. with_channel is formatted
 * as true or false, which are JavaScript literals.
 */
#include "workload.hpp"

#include <fmt/format.h>

namespace kwenlo::bench {

std::string workload_page(const std::string& call_js, bool with_channel) {
  // Literal braces are doubled because fmt reads single braces as fields. The lanes share one
  // counter that is checked and incremented before each await, so exactly `calls` pings go out.
  // The rate is calls over seconds; for example, 4000 calls in 0.5 s give 8000 calls/s.
  return fmt::format(R"HTML(<!doctype html><html><body><script>
{call_js}
const WITH_CHANNEL = {with_channel};
(async () => {{
  const r = {{}};
  for (let i = 0; i < 300; ++i) await call('ping', {{}});
  // Sequential round trips: the host times the arrivals.
  await call('mark', {{ phase: 'seq' }});
  for (let i = 0; i < {seq}; ++i) await call('ping', {{}});
  await call('mark', {{ phase: 'none' }});
  // Calls in flight: total time over many calls in the page, after as many unmeasured ones at
  // the same width (the sequential phase does not warm this path's code).
  const lanes = async (width, calls) => {{
    let next = 0;
    const lane = async () => {{ while (next < calls) {{ ++next; await call('ping', {{}}); }} }};
    await Promise.all(Array.from({{ length: width }}, lane));
  }};
  for (const width of [8, 64]) {{
    await lanes(width, {inflight});
    const t0 = performance.now();
    await lanes(width, {inflight});
    r['inflight' + width] = {inflight} / ((performance.now() - t0) / 1000);
  }}
  // 1 MB argument echoed back: the host times the arrivals.
  const data = 'x'.repeat({echo_bytes});
  await call('mark', {{ phase: 'echo' }});
  for (let i = 0; i < {echo}; ++i) {{
    const back = await call('echo', {{ data }});
    if (back.length !== data.length) throw new Error('echo lost data');
  }}
  await call('mark', {{ phase: 'none' }});
  if (WITH_CHANNEL) {{
    const times = [];
    for (let i = 0; i < 5; ++i) {{
      const t0 = performance.now();
      const got = await new Promise((resolve, reject) => {{
        const ch = new window.__KWENLO_IPC__.Channel();
        ch.onmessage = (m) => resolve(m);
        call('stream', {{ size: {channel_bytes}, onData: ch }}).catch(reject);
      }});
      if (!(got instanceof ArrayBuffer) || got.byteLength !== {channel_bytes}) throw new Error('channel lost data');
      times.push(performance.now() - t0);
    }}
    r.channelMs = times;
  }}
  await call('report', r);
}})().catch((e) => call('report', {{ error: String(e) }}));
</script></body></html>)HTML",
                     fmt::arg("call_js", call_js), fmt::arg("with_channel", with_channel),
                     fmt::arg("seq", kSequentialCalls), fmt::arg("inflight", kInFlightCalls),
                     fmt::arg("echo", kEchoCalls), fmt::arg("echo_bytes", kEchoBytes),
                     fmt::arg("channel_bytes", kChannelBytes));
}

}  // namespace kwenlo::bench
