#include "lib/services/page_hooks.hpp"

namespace kwenlo::services {

// Both listen on the window in the bubbling phase, so the page's own handlers on the link and
// the document run first and can cancel the click; the shell hook is installed before the
// opener hook and so runs before it.
std::string shell_link_hook() {
  return R"JS((() => {
  window.addEventListener('click', (e) => {
    let link = e.target;
    while (link && !(link instanceof HTMLAnchorElement)) link = link.parentElement;
    if (!link || !document.body || !document.body.contains(link)) return;
    const href = link.href;
    if (!href || !/^(https?:\/\/|mailto:|tel:)/.test(href) || link.target !== '_blank') return;
    e.preventDefault();
    window.__KWENLO_IPC__.invoke('plugin:shell|open', { path: href }).catch((err) => console.error(err));
  });
})();)JS";
}

std::string opener_link_hook() {
  return R"JS((() => {
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    let link = e.target;
    while (link && !(link instanceof HTMLAnchorElement)) link = link.parentElement;
    if (!link || !link.href) return;
    if (!(link.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let protocol;
    try { protocol = new URL(link.href).protocol; } catch (err) { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(protocol)) return;
    e.preventDefault();
    window.__KWENLO_IPC__.invoke('plugin:opener|open_url', { url: link.href }).catch((err) => console.error(err));
  });
})();)JS";
}

}  // namespace kwenlo::services
