// The built-in page's main script: shows the product and version and answers the tray.
const page = window.__KWENLO_PAGE__ ?? { product: "Kwenlo", version: "1.2.16" };
const ipc = window.__KWENLO_IPC__;

document.getElementById("product").textContent = page.product;
document.getElementById("version").textContent = `Version ${page.version}`;
document.documentElement.dataset.mainScript = "ran";

function setStatus(text) {
  document.getElementById("status").textContent = text;
}

// The tray's "show" (and "update": this page has no updater of its own, so it shows the
// window too) asks the host to show, restore and focus the main window.
async function showWindow() {
  try {
    await ipc.invoke("tray_show_window", { windowLabel: "main" });
  } catch (error) {
    setStatus(`Could not show the window: ${error?.message ?? error}`);
  }
}

function payloadOf(event) {
  return event !== null && typeof event === "object" && "payload" in event ? event.payload : event;
}

if (ipc && typeof ipc.listen === "function" && typeof ipc.invoke === "function") {
  ipc
    .listen("tray-action", (event) => {
      const action = payloadOf(event);
      if (action === "show" || action === "update") showWindow();
    })
    .then(
      () => setStatus("Connected to the desktop host."),
      (error) => setStatus(`Host events unavailable: ${error?.message ?? error}`),
    );
} else {
  setStatus("Running without the desktop host.");
}
