"use strict";

(() => {
  const COPY_LINK_TITLE = "Copy Link (Shift+Ctrl+C)";
  const COPIED_TITLE = "Copied";
  const COPIED_FOR_MS = 1500;

  const header = document.querySelector("header");
  const host = document.getElementById("host");
  const back = document.querySelector('[data-action="back"]');
  const forward = document.querySelector('[data-action="forward"]');
  const copyLink = document.querySelector('[data-action="copyLink"]');
  const sharing = document.getElementById("sharing");
  let copiedTimer = null;

  // Messages go to the shell's script-message handlers; a page opened
  // outside the shell has none, and then nothing is sent.
  function post(handlerName, message) {
    try {
      const handler = window.webkit?.messageHandlers?.[handlerName];
      if (handler && typeof handler.postMessage === "function") {
        handler.postMessage(message);
      }
    } catch (_) {
      // The shell went away or refused the message; the header stays usable.
    }
  }

  for (const element of document.querySelectorAll("[data-action]")) {
    element.addEventListener("click", () => {
      post("header_action", { action: element.dataset.action });
    });
  }

  // Window moves: a press on a drag region itself (never a button or
  // anything inside one) starts a move; the second press of a double
  // click toggles maximization instead.
  document.addEventListener("mousedown", (event) => {
    const target = event.target;
    if (event.button !== 0 || !(target instanceof Element)) return;
    if (!target.hasAttribute("data-drag-region") || target.closest("button")) return;
    event.preventDefault();
    post("header_window", event.detail === 2 ? "toggle-maximize" : "start-dragging");
  });

  window.applyHeaderState = (state) => {
    const s = state ?? {};
    host.textContent = s.host == null ? "" : String(s.host);
    host.title = s.url == null ? "" : String(s.url);
    back.disabled = !s.canGoBack;
    forward.disabled = !s.canGoForward;
    header.dataset.loading = s.loading ? "true" : "false";
  };

  // Shown while this tab's page receives the computer's audio; its Stop ends the capture.
  window.applyAudioSharing = (on) => {
    sharing.hidden = !on;
  };

  window.confirmCopied = () => {
    copyLink.setAttribute("data-copied", "");
    copyLink.title = COPIED_TITLE;
    if (copiedTimer !== null) clearTimeout(copiedTimer);
    copiedTimer = setTimeout(() => {
      copiedTimer = null;
      copyLink.removeAttribute("data-copied");
      copyLink.title = COPY_LINK_TITLE;
    }, COPIED_FOR_MS);
  };

  document.documentElement.dataset.ui = "ready";
})();
